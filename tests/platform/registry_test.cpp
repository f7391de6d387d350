#include <gtest/gtest.h>
#include <filesystem>

#include "tests/support/test_host.h"
#include "vexplatform/registry.h"

using vexfx::test::TempRegistry;

namespace {

HKEY open(const char* path, DWORD* disposition) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &key, disposition),
            ERROR_SUCCESS);
  return key;
}

}  // namespace

TEST(Registry, CreatingAKeyTellsWhetherItExisted) {
  TempRegistry registry;
  DWORD disposition = 0;
  HKEY key = open("Software\\ORVELLO\\vexaline\\DD", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  key = open("Software\\ORVELLO\\vexaline\\DD", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);
  EXPECT_TRUE(registry.keyExists("Software\\ORVELLO\\vexaline\\DD"));
}

TEST(Registry, ValuesRoundTripAndKeepTheirType) {
  TempRegistry registry;
  DWORD disposition = 0;
  HKEY key = open("Software\\Test", &disposition);
  const uint32_t written = 0xDEADBEEF;
  ASSERT_EQ(RegSetValueExA(key, "Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&written), 4), ERROR_SUCCESS);
  uint32_t read = 0;
  DWORD type = 0, size = 4;
  ASSERT_EQ(RegQueryValueExA(key, "Value", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size), ERROR_SUCCESS);
  EXPECT_EQ(read, written);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);
  RegCloseKey(key);
}

TEST(Registry, ATooSmallBufferGetsMoreDataAndIsLeftAlone) {
  TempRegistry registry;
  DWORD disposition = 0;
  HKEY key = open("Software\\Test", &disposition);
  const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  RegSetValueExA(key, "Long", 0, REG_BINARY, eight, 8);
  uint32_t read = 0x11111111;
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "Long", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(read, 0x11111111u);
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST(Registry, NamesCannotLeaveTheStore) {
  TempRegistry registry;
  DWORD disposition = 0;
  HKEY key = nullptr;
  for (const char* bad : {"Software\\..\\..\\escape", "Software\\.", "Software\\\\x", "..\\x"}) {
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, bad, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_INVALID_PARAMETER)
        << bad;
  }
  // Slashes in a key or value name are part of the name, not a path.
  key = open("Software\\a/../../b", &disposition);
  const BYTE one = 1;
  EXPECT_EQ(RegSetValueExA(key, "../../../outside", 0, REG_BINARY, &one, 1), ERROR_SUCCESS);
  RegCloseKey(key);
  // Both stay inside the key's own folder, escaped.
  EXPECT_TRUE(std::filesystem::exists(registry.root() +
                                      "/HKEY_CURRENT_USER/Software/a%2F..%2F..%2Fb/..%2F..%2F..%2Foutside"));
}

TEST(Registry, ClosedAndForeignKeysAreRefused) {
  TempRegistry registry;
  DWORD disposition = 0;
  HKEY key = open("Software\\Test", &disposition);
  RegCloseKey(key);
  uint32_t value = 0;
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "x", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(&value)), ERROR_INVALID_HANDLE);
}

TEST(Registry, TheEnvironmentChoosesTheFolder) {
  TempRegistry registry;
  EXPECT_EQ(std::string(vexRegistryRoot()), registry.root());
  const int token = vexRegistryLock();
  EXPECT_GE(token, 0);
  vexRegistryUnlock(token);
}
