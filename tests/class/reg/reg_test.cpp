#include "reg/reg.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../hash/container_fixture.h"

namespace {

using ParameterBlockTest = ContainerTest;

TEST_F(ParameterBlockTest, FaceGivesPlainTextsWithoutCase) {
  REG *reg = hCreat_REG(ap_);
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(sSet_REG(reg, "Title", "\"Quoted title\""), 0);
  ASSERT_EQ(sSetlong_REG(reg, "COUNT", 7), 0);
  ASSERT_EQ(sSetdouble_REG(reg, "scale", 0.25), 0);
  char buffer[64];
  EXPECT_EQ(sGet_REG(reg, "title", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "Quoted title");
  EXPECT_STREQ(szGetValue_REG(hFind_REG(reg, "TITLE")), "Quoted title");
  EXPECT_STREQ(szGetKey_REG(hFind_REG(reg, "TITLE")), "Title");
  EXPECT_EQ(sGet_REG(reg, "title", buffer, 1), 0);
  EXPECT_STREQ(buffer, "");
  int32_t count = 0;
  double scale = 0;
  EXPECT_EQ(sGetlong_REG(reg, "count", &count), 0);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(sGetdouble_REG(reg, "Scale", &scale), 0);
  EXPECT_EQ(scale, 0.25);

  REG *copy = hCreat_REG(ap_);
  ASSERT_EQ(sCopy_REG(copy, reg), 0);
  std::set<std::string> keys;
  SREG *it = hCreat_SREG(copy);
  ASSERT_NE(it, nullptr);
  while (HASHENTRY *e = hNext_SREG(it)) keys.insert(szGetKey_REG(e));
  EXPECT_EQ(hNext_SREG(it), nullptr);
  Destr_SREG(it);
  EXPECT_EQ(keys, (std::set<std::string>{"Title", "COUNT", "scale"}));
  ASSERT_EQ(sClear_REG(copy), 0);
  it = hCreat_SREG(copy);
  EXPECT_EQ(hNext_SREG(it), nullptr);
  EXPECT_EQ(hNext_SREG(it), nullptr);
  Destr_SREG(it);
  Destr_REG(copy);
  Destr_REG(reg);
}

using ParameterBlockDeathTest = ParameterBlockTest;

TEST_F(ParameterBlockDeathTest, BrokenPreconditionsAreFatal) {
  struct Case {
    const char *name;
    void (*action)(AP *);
  } cases[] = {
      {"size 0",
       [](AP *ap) {
         char b[2];
         sGet_REG(hCreat_REG(ap), "k", b, 0);
       }},
      {"negative size",
       [](AP *ap) {
         char b[2];
         sGet_REG(hCreat_REG(ap), "k", b, -5);
       }},
      {"destroyed while an iterator is open",
       [](AP *ap) {
         REG *reg = hCreat_REG(ap);
         hCreat_SREG(reg);
         Destr_REG(reg);
       }},
      {"iterator of no block", [](AP *) { hCreat_SREG(nullptr); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.action(ap_), testing::ExitedWithCode(1), "");
  }
}

}  // namespace
