#include <gtest/gtest.h>

#include "vexplatform/objects.h"

TEST(ObjectTable, HandlesResolveByKindAndAreNeverReused) {
  int a = 0, b = 0;
  const uint32_t first = vexRegisterObject(&a, VEX_OBJECT_DIRECTDRAW);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(vexRegisterObject(&a, VEX_OBJECT_DIRECTDRAW), first);  // one handle per object
  EXPECT_EQ(vexResolveObject(first, VEX_OBJECT_DIRECTDRAW), &a);
  EXPECT_EQ(vexResolveObject(first, VEX_OBJECT_SURFACE), nullptr);
  EXPECT_EQ(vexHandleOf(&a), first);
  vexUnregisterObject(first);
  EXPECT_EQ(vexResolveObject(first, VEX_OBJECT_DIRECTDRAW), nullptr);
  const uint32_t second = vexRegisterObject(&a, VEX_OBJECT_DIRECTDRAW);
  EXPECT_NE(second, first);
  const uint32_t third = vexRegisterObject(&b, VEX_OBJECT_SURFACE);
  EXPECT_NE(third, second);
  EXPECT_EQ(vexResolveObject(0, VEX_OBJECT_DIRECTDRAW), nullptr);
  EXPECT_EQ(vexResolveObject(0x12345678u, VEX_OBJECT_DIRECTDRAW), nullptr);
  vexUnregisterObject(second);
  vexUnregisterObject(third);
}
