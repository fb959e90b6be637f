// The order in which the class scan registers the classes of a folder, whatever order the file
// system lists them in: upper-cased names compared byte by byte.
#include "script/ScriptManager.h"

#include <gtest/gtest.h>

namespace
{
TEST(ClassScan, OrdersClassesByTheirUpperCasedNames)
{
    const std::vector<std::string> files = {
        "zeta.class", "Alpha.class", "FXb.class", "FX_a.class", "fxA.CLASS", "Alpha$1.class", ".class",
        "Beta.txt", "ALPHA.class", "alpha2.class", "A.class",
    };
    // "_" (0x5F) sorts after the letters, "$" names and files without a name are left out, and
    // names that differ only in case keep a fixed order between them.
    const std::vector<std::string> expected = {"A", "ALPHA", "Alpha", "alpha2", "fxA", "FXb", "FX_a", "zeta"};
    EXPECT_EQ(ClassScanOrder(files), expected);
    std::vector<std::string> reversed(files.rbegin(), files.rend());
    EXPECT_EQ(ClassScanOrder(reversed), expected);
}
}  // namespace
