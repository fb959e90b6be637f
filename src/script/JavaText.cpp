/*
 * Converts Java strings to engine byte strings and back, with UTF-16 as the middle step both ways.
 * ReadUtf16 copies the characters out and MakeString builds the Java string; the public functions
 * add the encoding and, for two of them, a byte limit that also bounds how much is copied.
 */
#include "script/JavaText.h"

#include "platform/CodePage.h"

#include <cstdint>

namespace
{
std::u16string ReadUtf16(JNIEnv* env, jstring text, size_t limit = SIZE_MAX)
{
    std::u16string characters;
    if (!text)
        return characters;
    jsize length = env->GetStringLength(text);
    // The limit counts UTF-16 units, not bytes.
    if (size_t(length) > limit)
        length = jsize(limit);
    characters.resize(size_t(length));
    if (length > 0)
        env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(characters.data()));
    return characters;
}

jstring MakeString(JNIEnv* env, const std::u16string& characters)
{
    jstring result = env->NewString(reinterpret_cast<const jchar*>(characters.data()), jsize(characters.size()));
    if (!result)
        env->ExceptionClear();
    return result;
}
} // namespace

std::string JavaStringToUtf8(JNIEnv* env, jstring text)
{
    return Utf16ToUtf8(ReadUtf16(env, text));
}

std::string JavaStringToCp1250(JNIEnv* env, jstring text)
{
    return Utf16ToCodePage(ReadUtf16(env, text), ECodePage::Windows1250);
}

std::string JavaStringPrefixToUtf8(JNIEnv* env, jstring text, size_t maxBytes)
{
    // A character takes at least one byte: more units than bytes can never be wanted.
    std::string result = Utf16ToUtf8(ReadUtf16(env, text, maxBytes));
    if (result.size() > maxBytes)
    {
        size_t length = maxBytes;
        // Steps back while the first byte cut off is a continuation byte. For "abcé" (5 bytes) and
        // a limit of 4, byte 4 is the second half of é, so the cut moves to 3 and leaves "abc".
        while (length > 0 && (uint8_t(result[length]) & 0xC0) == 0x80)
            --length;
        result.resize(length);
    }
    return result;
}

bool JavaStringToUtf8Bounded(JNIEnv* env, jstring text, size_t maxBytes, std::string& result)
{
    result.clear();
    // Each UTF-16 unit needs at least one byte, so such a string is refused without copying it.
    if (text && size_t(env->GetStringLength(text)) > maxBytes)
        return false;
    result = Utf16ToUtf8(ReadUtf16(env, text, maxBytes));
    if (result.size() > maxBytes)
    {
        result.clear();
        return false;
    }
    return true;
}

bool IsJniName(std::string_view text)
{
    if (text.empty())
        return false;
    // Bytes from 0xF0 up start four-byte sequences, which modified UTF-8 does not have.
    for (char c : text)
        if (c == '\0' || uint8_t(c) >= 0xF0)
            return false;
    return true;
}

jstring Utf8ToJavaString(JNIEnv* env, std::string_view text)
{
    return MakeString(env, Utf8ToUtf16(text));
}

jstring Cp1250ToJavaString(JNIEnv* env, std::string_view bytes)
{
    return MakeString(env, CodePageToUtf16(bytes, ECodePage::Windows1250));
}
