#pragma once

// Input: everything other subsystems may use, each with its contract. Main thread only.
//
// NOT BUILT YET: behind this header stands the smallest honest stand-in for the input manager,
// so that the game can create, poll and delete it. It opens no device and delivers no event; the
// input subsystem replaces the implementation behind this header, not its callers.
class CSpriteDisplay;
class CWindow;

// The input manager of the game window. The game makes one at start-up, keeps it in g_pInput
// and deletes it at shutdown.
class CInput
{
public:
    // Modes of OpenRecordFile.
    enum ERecordMode : int
    {
        RecordNone = 0,
        RecordPlayBack = 1,
        RecordWrite = 2,
    };

    // Reads the devices of the window; opens none in the stand-in.
    explicit CInput(CWindow* pWindow);
    virtual ~CInput();
    CInput(const CInput&) = delete;
    CInput& operator=(const CInput&) = delete;

    // The window gained / lost the focus: devices are read only while acquired.
    void Acquire();
    void Unacquire();
    bool IsAcquired() const { return m_bAcquired; }

    // Plays back (RecordPlayBack) or records (RecordWrite) the input in a file, before the first
    // Update; true for RecordNone, false (with a warning) when it cannot: the stand-in can do
    // neither.
    bool OpenRecordFile(int iMode, const char* fileName);
    // One poll of every device, once per simulation step; delivers the events to their takers.
    void Update();

    // A level's sprite display is given the keys nobody else takes while the level is active:
    // added on activation, removed on deactivation. The stand-in delivers none.
    void AddKeyReceiver(CSpriteDisplay*) {}
    void RemoveKeyReceiver(CSpriteDisplay*) {}

private:
    CWindow* m_pWindow;
    bool m_bAcquired = false;
};

// The game's input manager, or null while there is none.
extern CInput* g_pInput;
