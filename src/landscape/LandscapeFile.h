#pragma once

#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "platform/ByteOrder.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class CTextureEntry;
class CTextureManager;

// Helpers the landscape's readers share: chunk payloads read whole and parsed with bounded
// readers, text fields that may lack their terminator, and texture handling.
namespace LandscapeFile
{
// The payload of a chunk of size bytes (fewer when the file ends first), read in pieces so that
// a size the file does not hold never allocates beyond what is there.
std::vector<uint8_t> ReadPayload(FILE* file, int size);
// A payload that must hold count records of recordSize bytes: false, with the line
// "[who] ERROR: the <what> hold <size> bytes for <count> <perWhat> - ignored", when it does not.
bool ReadRecords(FILE* file, int size, int count, size_t recordSize, const char* who, const char* what,
                 const char* perWhat, std::vector<uint8_t>& payload);
// A zero-terminated text of at most limit bytes, the terminator among them: reading stops after
// the zero byte or after limit bytes, whichever comes first (the text then has no terminator in
// the file and keeps the limit's bytes).
std::string ReadZText(CByteReader& reader, size_t limit);
// A fixed field of size bytes holding zero-terminated text: the bytes before the first zero, or
// all of them when the field has none.
std::string FixedText(const uint8_t* field, size_t size);
// The field written back: the text's bytes, then zeros; a text of size bytes or more fills the
// field without a terminator, as FixedText reads such a field.
void WriteFixedText(uint8_t* field, size_t size, std::string_view text);
// A length-prefixed string (uint16 length, bytes).
bool ReadLengthText(CByteReader& reader, std::string& text);
void WriteLengthText(FILE* file, std::string_view text);
// Writes the bytes, false when the file refuses.
bool WriteBytes(FILE* file, const void* data, size_t size);

// The engine's texture manager, or null (a dedicated server, a test without a context).
CTextureManager* Textures();
// A texture of the world usage with mipmaps through the texture manager; null without one.
CTextureEntry* LoadWorldTexture(std::string_view path);
// One reference less, and the pointer emptied.
void ReleaseTexture(CTextureEntry*& texture);
// The engine's text macros applied to a name from a script, when there is a table.
void ExpandMacros(std::string& text);
// Offsets of quads that face the camera about the vertical axis (tree billboards, grass): each
// corner (across, up) taken along w = normalised(v x the camera's up), where v is the camera's
// direction row made horizontal and normalised, and along the vertical.
void FacingOffsets(const CMatrix4& camera, const float corners[4][2], CVector3 offsets[4]);
// Milliseconds since a counter reading (the platform clock).
float MillisecondsSince(int64_t counter);
int64_t Counter();
} // namespace LandscapeFile
