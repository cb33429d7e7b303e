/*
 * Checks CQelProcEnvironment, an ordered set of wide-character variables that ends up as UTF-8
 * NAME=value strings. Names and values are tested on the way in, two sets can be merged, and the
 * finished block puts the set's own variables after the inherited ones they don't replace.
 */
#include "halvek/QelProcEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using Env = CQelProcEnvironment;

TEST(ProcEnvironment, KeepsFirstInsertionOrderAndReplacesInPlace) {
  Env env;
  EXPECT_TRUE(env.IsEmpty());
  EXPECT_TRUE(env.AddEnvironment(L"PATH", L"/bin"));
  EXPECT_TRUE(env.AddEnvironment(L"Path", L"other"));  // case-sensitive: a variable of its own
  EXPECT_TRUE(env.AddEnvironment(L"LANG", L""));
  EXPECT_TRUE(env.AddEnvironment(L"PATH", L"/usr/bin"));
  EXPECT_THAT(env.GetVariables(),
              ElementsAre(Pair(L"PATH", L"/usr/bin"), Pair(L"Path", L"other"), Pair(L"LANG", L"")));
  std::wstring value = L"untouched";
  EXPECT_TRUE(env.GetValue(L"LANG", value));
  EXPECT_EQ(value, L"");
  value = L"untouched";
  EXPECT_FALSE(env.GetValue(L"path", value));
  EXPECT_EQ(value, L"untouched");
}

TEST(ProcEnvironment, RefusesWhatCouldNotStandInAnEnvironment) {
  Env env;
  EXPECT_FALSE(env.AddEnvironment(L"", L"x"));
  EXPECT_FALSE(env.AddEnvironment(L"A=B", L"x"));  // would set A to "B=x"
  // The length is passed because the string would otherwise end at the NUL and read as a plain A.
  EXPECT_FALSE(env.AddEnvironment(std::wstring(L"A\0B", 3), L"x"));
  EXPECT_FALSE(env.AddEnvironment(L"A", std::wstring(L"1\0B=2", 5)));
  EXPECT_TRUE(env.IsEmpty());
}

TEST(ProcEnvironment, MergeLetsTheRightHandWin) {
  Env left;
  left.AddEnvironment(L"A", L"1");
  left.AddEnvironment(L"B", L"2");
  Env right;
  right.AddEnvironment(L"C", L"3");
  right.AddEnvironment(L"A", L"right");
  // A keeps its place in left and takes the new value; C, which left lacks, goes to the end.
  left += right;
  EXPECT_THAT(left.GetVariables(),
              ElementsAre(Pair(L"A", L"right"), Pair(L"B", L"2"), Pair(L"C", L"3")));
  left += left;
  EXPECT_EQ(left.GetVariables().size(), 3u);
  EXPECT_THAT(right.GetVariables(), ElementsAre(Pair(L"C", L"3"), Pair(L"A", L"right")));
}

TEST(ProcEnvironment, BuildsABlockOverTheInheritedEnvironment) {
  Env env;
  env.AddEnvironment(L"HOME", L"/home/k\u00f6");
  env.AddEnvironment(L"NEW", L"a=b");
  // HOMEDIR shares its first letters with HOME but must stay, as only a whole name matches; ODD
  // has no equals sign and passes through unchanged.
  const char* inherited[] = {"HOME=/root", "SHELL=/bin/sh", "HOMEDIR=/x", "ODD", nullptr};
  EXPECT_THAT(env.BuildEnvironmentBlock(inherited),
              ElementsAre("SHELL=/bin/sh", "HOMEDIR=/x", "ODD", "HOME=/home/k\xc3\xb6", "NEW=a=b"));
  EXPECT_THAT(env.BuildEnvironmentBlock(nullptr), ElementsAre("HOME=/home/k\xc3\xb6", "NEW=a=b"));
}

}  // namespace
