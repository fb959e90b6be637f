#pragma once

// Input: what other subsystems may use.
//
// NOT BUILT YET: this is the smallest honest stand-in for the input manager, so that the game can
// create, poll and delete it. It opens no device and delivers no event; the input subsystem
// replaces the implementation behind this header, not its callers.
//
// CInput(window)                  -  the input manager of the game window; the game keeps it in
//                                    g_pInput from start-up to shutdown.
//   Acquire() / Unacquire()       -  the window gained / lost the focus: devices are read only
//                                    while acquired.
//   OpenRecordFile(mode, file)    -  0 none, 1 play back, 2 record; false when it cannot (the
//                                    stand-in can do neither and says so).
//   Update()                      -  one poll of every device, once per simulation step.
//   AddKeyReceiver / RemoveKeyReceiver - a level's sprite display that is given the keys nobody
//                                    else takes, while the level is active; the stand-in
//                                    delivers none.
class CSpriteDisplay;
class CWindow;

class CInput
{
public:
    enum ERecordMode : int
    {
        RecordNone = 0,
        RecordPlayBack = 1,
        RecordWrite = 2,
    };

    explicit CInput(CWindow* pWindow);
    virtual ~CInput();
    CInput(const CInput&) = delete;
    CInput& operator=(const CInput&) = delete;

    void Acquire();
    void Unacquire();
    bool IsAcquired() const { return m_bAcquired; }

    bool OpenRecordFile(int iMode, const char* fileName);
    void Update();

    void AddKeyReceiver(CSpriteDisplay*) {}
    void RemoveKeyReceiver(CSpriteDisplay*) {}

private:
    CWindow* m_pWindow;
    bool m_bAcquired = false;
};

// The game's input manager, or null while there is none.
extern CInput* g_pInput;
