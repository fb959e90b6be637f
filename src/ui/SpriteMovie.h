#pragma once

#include <memory>

// The drawing side of a movie playing on a sprite: the sprite updates it in its own drawing and
// deletes it once it has finished. Movies are made by the maker the program installs; until one
// is installed every movie is a stand-in that shows nothing and never finishes, as a movie file
// that cannot be played does.
class CSpriteMovie
{
public:
    virtual ~CSpriteMovie() = default;
    // Draws the current frame, inside the overlay pass.
    virtual void Update() = 0;
    // The movie has run out and its sound, if it has one, has finished.
    virtual bool IsFinished() const = 0;
};

// Makes the movie of a file with a layout mode; never null.
using FSpriteMovieMaker = std::unique_ptr<CSpriteMovie> (*)(const char* file, int layoutMode);

// null puts the stand-in back.
void SetSpriteMovieMaker(FSpriteMovieMaker maker);
bool HasSpriteMovieMaker();
std::unique_ptr<CSpriteMovie> MakeSpriteMovie(const char* file, int layoutMode);
