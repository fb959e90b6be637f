// The texts of the device result codes, in the order the result table lists them: several names
// share one value, and the first row of a value wins (1 always reads "Buffer overflowed").
#include "input/Input.h"

namespace
{
constexpr struct
{
    uint32_t m_uCode;
    const char* m_sText;
} ResultTexts[] = {
    {0x00000001, "Buffer overflowed"},                   // DI_BUFFEROVERFLOW
    {0x00000003, "Download skipped"},                    // DI_DOWNLOADSKIPPED
    {0x00000004, "Effect restarted"},                    // DI_EFFECTRESTARTED
    {0x00000001, "No effect"},                           // DI_NOEFFECT
    {0x00000001, "Not attached"},                        // DI_NOTATTACHED
    {0x00000002, "This is polled device"},               // DI_POLLEDDEVICE
    {0x00000001, "Property change has no effect"},       // DI_PROPNOEFFECT
    {0x00000008, "Some parameters has been truncated"},  // DI_TRUNCATED
    {0x0000000C, "Effect truncated and restarted"},      // DI_TRUNCATEDANDRESTARTED
    {0x800700AA, "Device is acquired"},                  // DIERR_ACQUIRED
    {0x800704DF, "Device is already initialized"},       // DIERR_ALREADYINITIALIZED
    {0x80070077, "Bad driver"},                          // DIERR_BADDRIVERVER
    {0x80070481, "Unsupported release of DInput"},       // DIERR_BETADIRECTINPUTVERSION
    {0x80040201, "Device is full"},                      // DIERR_DEVICEFULL
    {0x80040154, "Device not registered"},               // DIERR_DEVICENOTREG
    {0x80040208, "Effect is playing"},                   // DIERR_EFFECTPLAYING
    {0x80040204, "Device has effects attached"},         // DIERR_HASEFFECTS
    {0x80004005, "Generic error"},                       // DIERR_GENERIC
    {0x80070005, "Event handle already exists"},         // DIERR_HANDLEEXISTS
    {0x80040206, "Effect data is incomplete"},           // DIERR_INCOMPLETEEFFECT
    {0x8007001E, "Access to input device has been lost"},  // DIERR_INPUTLOST
    {0x80070057, "Invalid parameter"},                   // DIERR_INVALIDPARAM
    {0x80040202, "Not all requested information fitted the buffer"},  // DIERR_MOREDATA
    {0x80040110, "No aggregation available"},            // DIERR_NOAGGREGATION
    {0x80004002, "Interface not supported by object"},   // DIERR_NOINTERFACE
    {0x8007000C, "Device is not acquired"},              // DIERR_NOTACQUIRED
    {0x80040207, "This is not buffered device"},         // DIERR_NOTBUFFERED
    {0x80040203, "Effect is not downloaded"},            // DIERR_NOTDOWNLOADED
    {0x80040205, "Device must be acquired in exclusive mode"},  // DIERR_NOTEXCLUSIVEACQUIRED
    {0x80070002, "Object not found"},                    // DIERR_NOTFOUND
    {0x80070015, "Object not initialized"},              // DIERR_NOTINITIALIZED
    {0x80070002, "Object not found"},                    // DIERR_OBJECTNOTFOUND
    {0x8007047E, "Newer DI version required"},           // DIERR_OLDDIRECTINPUTVERSION
    {0x80070005, "Other application has priority"},     // DIERR_OTHERAPPHASPRIO
    {0x8007000E, "Out of memory"},                       // DIERR_OUTOFMEMORY
    {0x80070005, "Property is read only"},               // DIERR_READONLY
    {0x80004001, "Unsupported"},                         // DIERR_UNSUPPORTED
    {0x00000000, "OK"},                                  // DI_OK
};
} // namespace

const char* DInputErrorText(uint32_t code)
{
    for (const auto& row : ResultTexts)
        if (row.m_uCode == code)
            return row.m_sText;
    return "dinput returned unrecognized error";
}
