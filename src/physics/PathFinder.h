#pragma once

class CLevel;

// A level's grid path finder. The path search and its map files are not built yet: a path finder
// holds no map, finds no path, loads no stamp (-1) and never reports an overlap.
class CPathFinder
{
public:
    CPathFinder() = default;
    virtual ~CPathFinder() = default;
    CPathFinder(const CPathFinder&) = delete;
    CPathFinder& operator=(const CPathFinder&) = delete;

    // An empty map over the level's terrain.
    void BuildFromLevel(CLevel*) {}
    bool ReadFromFile(const char*) { return false; }
    bool WriteToFile(const char*) { return false; }
    int LoadStamp(const char*) { return -1; }
    bool IsOverlapped(float, float, float, int) { return false; }
    void PutStamp(float, float, float, int, bool) {}
    // Sets (free false) or clears the blocked bit of the cell under the position.
    void MarkCell(float, float, float, bool) {}

    // What the console's "PathFinderVisualisation" stores for the map display.
    void SetDisplayValue(float value) { m_fDisplay = value; }
    float GetDisplayValue() const { return m_fDisplay; }

    // The engine-wide switch of the path-map display.
    static bool& DisplayOn()
    {
        static bool on = false;
        return on;
    }

private:
    float m_fDisplay = 0.0f;
};

// Process-wide switches of the collision sweep: false disables collision of every object with
// that kind of obstacle.
struct SBlockMoveSwitches
{
    bool m_bTerrain = true;
    bool m_bTrees = true;
    bool m_bObjects = true;
};

inline SBlockMoveSwitches& BlockMoveSwitches()
{
    static SBlockMoveSwitches switches;
    return switches;
}
