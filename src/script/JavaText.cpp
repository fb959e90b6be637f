#include "script/JavaText.h"

#include "platform/CodePage.h"

namespace
{
std::u16string ReadUtf16(JNIEnv* env, jstring text)
{
    std::u16string characters;
    if (!text)
        return characters;
    jsize length = env->GetStringLength(text);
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

jstring Utf8ToJavaString(JNIEnv* env, std::string_view text)
{
    return MakeString(env, Utf8ToUtf16(text));
}

jstring Cp1250ToJavaString(JNIEnv* env, std::string_view bytes)
{
    return MakeString(env, CodePageToUtf16(bytes, ECodePage::Windows1250));
}
