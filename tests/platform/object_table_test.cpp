#include <gtest/gtest.h>

#include "vexplatform/objects.h"
#include "vexplatform/testing.h"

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

// After 2^32 registrations the counter comes round again: it skips 0 and every handle still in use, so a
// live object's handle never starts naming another object.
TEST(ObjectTable, TheCounterWrapsPastZeroAndLiveHandles) {
  int live = 0, low = 0, next = 0, after = 0;
  vexSetNextObjectHandle(0xFFFFFFFFu);
  const uint32_t last = vexRegisterObject(&live, VEX_OBJECT_SURFACE);
  EXPECT_EQ(last, 0xFFFFFFFFu);
  const uint32_t wrapped = vexRegisterObject(&low, VEX_OBJECT_SURFACE);
  EXPECT_EQ(wrapped, 1u);  // 0 means "none"
  vexSetNextObjectHandle(last);
  const uint32_t skipped = vexRegisterObject(&next, VEX_OBJECT_SURFACE);
  EXPECT_EQ(skipped, 2u);  // past the live 0xFFFFFFFF, 0 and the live 1
  EXPECT_EQ(vexResolveObject(last, VEX_OBJECT_SURFACE), &live);
  EXPECT_EQ(vexResolveObject(wrapped, VEX_OBJECT_SURFACE), &low);
  EXPECT_EQ(vexHandleOf(&next), skipped);
  EXPECT_EQ(vexRegisterObject(&after, VEX_OBJECT_SURFACE), 3u);
  for (uint32_t handle : {last, wrapped, skipped, 3u}) vexUnregisterObject(handle);
  vexSetNextObjectHandle(0x40000000u);  // back among the high handles the other tests see
}
