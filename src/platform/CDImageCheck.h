#pragma once

#include <cstdint>
#include <string>

// libcdio reads a disc image trusting what it says: a damaged one can make it write past its
// tables, free what it never took or fail an assertion, in any of its readers, and in the game's
// process any of those ends the game. So before the drive (platform/CDDevice.h) hands libcdio an
// image, a short-lived program of the engine's own opens it in a process of its own, exactly as
// the drive will: the same open for the kind of image, the table of contents as the drive reads
// it, cdio-paranoia's open and a read of the first and the last frame of each track of sound as
// the drive's reader makes them, then every close. An image is opened in the game's process only
// once that program has come through it, on a heap where what libcdio does wrong faults at once
// (platform/GuardedHeap.h). The image checks (platform/CDImage.h) come first and name what is
// wrong with an image; this is the net under them, for what no check foresaw.
//
// The program is found beside the running program: every game that plays disc images ships it
// there, as it ships the game program. Started with posix_spawn, never a fork of the game (whose
// Java VM runs threads of its own), in the game's current folder (libcdio finds the files of a
// table of contents from there) and with its environment.

// The program's name.
constexpr const char* CDImageCheckProgram = "disccheck";
// How long it may take before it is taken for hung and stopped. It reads an image's table and two
// frames a track, which a slow disk does in a second or two; the rest is room for a loaded machine.
constexpr uint32_t CDImageCheckMilliseconds = 15000;

// The game's side: the image as it was named (for the reason) and what libcdio is to open of it.
// true once the program has opened it and ended well, whatever libcdio made of it; false, with
// "the disc image <image> is refused: ...", when the program died, did not end in time, or is
// missing or cannot be started.
bool CheckCDImageApart(const std::string& image, const std::string& source, std::string& error);

// The program's side, its whole run: "disccheck [--] IMAGE" opens the image as the drive does (its
// kind from its extension, as the drive tells it), twice: with each block of its heap guarded at
// its end, then at its start (guardStarts switches its heap, platform/GuardedHeap.h). It says on
// standard output what libcdio made of it. The exit code: 0 when it came through, whether libcdio
// took the image or refused it; 2 for a wrong command line. It ends the process itself, at once:
// what libcdio leaves goes with it.
[[noreturn]] void RunCDImageCheck(int argc, const char* const* argv, void (*guardStarts)(bool starts));

// Test seam: the program to run in place of the one beside the running program ("" puts that back)
// and its time limit.
void UseCDImageCheckProgram(const std::string& program, uint32_t milliseconds = CDImageCheckMilliseconds);

// The drive's part of the check (CDDrive.cpp): opens the image at source as the drive does and
// reads the first and last frame of each track of sound as its reader does, then closes all of
// it. report: what libcdio made of it. false when libcdio refused the image.
bool OpenCDImageAsTheDriveDoes(const std::string& source, std::string& report);
