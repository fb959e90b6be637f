// The input record file played back: every device record is read and its events delivered
// through the keyboard's and the mouse's routing, until the file ends or is refused.
#include "FuzzSupport.h"

#include "input/Input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    WriteFuzzFile("fuzz-input.rec", data, size);

    static CInput* input = new CInput(nullptr);
    if (!input->OpenRecordFile(CInput::RecordPlayBack, "fuzz-input.rec"))
        return 0;
    // Each update takes at least the two counts of 4 bytes while the file lasts.
    for (size_t update = 0; update <= size / 8 + 1 && input->IsRecordFileOpen(); ++update)
        input->Update();
    input->OpenRecordFile(CInput::RecordNone, nullptr);
    return 0;
}
