#include "input/Input.h"

#include "core/Log.h"

CInput* g_pInput = nullptr;

CInput::CInput(CWindow* pWindow)
    : m_pWindow(pWindow)
{
}

CInput::~CInput() = default;

void CInput::Acquire()
{
    m_bAcquired = true;
}

void CInput::Unacquire()
{
    m_bAcquired = false;
}

bool CInput::OpenRecordFile(int iMode, const char* fileName)
{
    if (iMode == RecordNone)
        return true;
    CrashLogPrintf("WARNING: [CInput::OpenRecordFile] this build reads no input devices, so %s cannot be %s\n",
                   fileName ? fileName : "", iMode == RecordPlayBack ? "played back" : "recorded");
    return false;
}

void CInput::Update()
{
}
