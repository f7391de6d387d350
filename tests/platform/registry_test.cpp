/*
 * Checks a registry API that keeps its keys as folders and its values as files inside them. All
 * but one of the tests start by making a TempRegistry, work on it through HKEY handles, and then
 * look at the same store through std::filesystem to see what really reached the disk. Several
 * plant links, pipes or wrong permissions there first, and expect a refusal with the outside files
 * and the caller's buffer unchanged. Handles and lock tokens are also used after their release,
 * which must have no effect on whatever was opened since.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_host.h"
#include "vexplatform/registry.h"

using vexfx::test::TempRegistry;
namespace fs = std::filesystem;

namespace {

// A missing file reads as an empty string, so comparing the result with known contents also
// catches a file that was deleted.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller goes on.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied before the change, because setenv and unsetenv may invalidate the
  // pointer getenv returned. had_ tells a variable that was set to an empty string from one that
  // was not set. A null value means unset.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old, had_ = true;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Objects for the same name must be destroyed in reverse order of creation, as locals are, or an
  // older value would be overwritten by a newer one.
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, previous_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Kept as a pointer, not copied, so the name must outlive the object; the callers here pass
  // literals.
  const char* name_;
  std::string previous_;
  bool had_ = false;
};

// An overload beside the POSIX open, chosen by the DWORD pointer as second argument. It expects
// success, so tests of a refused key call RegCreateKeyExA themselves. The caller closes the key.
HKEY open(const char* path, DWORD* disposition) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                            disposition),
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
  // The first handle is closed by now, so the key has to be found again in the store.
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
  // size goes in as the room in the buffer and comes back as the length of the value.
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
  // The value has 8 bytes and the buffer 4: size changes from 4 to 8 to tell the caller how much
  // room is needed, and the pattern in read shows that no partial copy was made.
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
  // Split at the backslashes, each of these has a part that is "..", "." or empty; the third has
  // an empty part between its two separators.
  for (const char* bad : {"Software\\..\\..\\escape", "Software\\.", "Software\\\\x", "..\\x"}) {
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, bad, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_INVALID_PARAMETER)
        << bad;
  }
  // Slashes in a key or value name are part of the name, not a path.
  key = open("Software\\a/../../b", &disposition);
  const BYTE one = 1;
  // Each slash is stored as %2F, so "../../../outside" becomes the single file name
  // "..%2F..%2F..%2Foutside" and its dots no longer climb.
  EXPECT_EQ(RegSetValueExA(key, "../../../outside", 0, REG_BINARY, &one, 1), ERROR_SUCCESS);
  RegCloseKey(key);
  // Both stay inside the key's own folder, escaped.
  EXPECT_TRUE(
      std::filesystem::exists(registry.root() + "/HKEY_CURRENT_USER/Software/a%2F..%2F..%2Fb/..%2F..%2F..%2Foutside"));
}

TEST(Registry, ClosedAndForeignKeysAreRefused) {
  TempRegistry registry;
  DWORD disposition = 0;
  HKEY key = open("Software\\Test", &disposition);
  RegCloseKey(key);
  uint32_t value = 0;
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "x", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  // The address of a local was never handed out as a key, so it must be refused like a closed one.
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(&value)), ERROR_INVALID_HANDLE);
}

TEST(Registry, TheEnvironmentChoosesTheFolder) {
  TempRegistry registry;
  EXPECT_EQ(std::string(vexRegistryRoot()), registry.root());
  // A token is zero or more. Negative results are failures: other tests here get -1 for a refused
  // store and -2 from vexRegistryTryLock while the lock is held.
  const int token = vexRegistryLock();
  EXPECT_GE(token, 0);
  vexRegistryUnlock(token);
}

// A token used twice, or never handed out, unlocks nothing and closes nothing: not the descriptor of a
// key opened since, nor a lock taken since.
TEST(Registry, AnUnlockWithAUsedOrUnknownTokenDoesNothing) {
  TempRegistry registry;
  const int used = vexRegistryLock();
  ASSERT_GE(used, 0);
  vexRegistryUnlock(used);
  DWORD disposition = 0;
  // POSIX gives out the lowest free descriptor, so the key's folder may well get a number the
  // unlock just freed. If a used token still closed that number, the write below would fail.
  HKEY key = open("Software\\Test", &disposition);
  const int held = vexRegistryLock();
  ASSERT_GE(held, 0);
  for (const int token : {used, used, 12345, -7}) vexRegistryUnlock(token);
  const uint32_t value = 7;
  EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value), ERROR_SUCCESS)
      << "the key's folder is still open";
  // The lock keeps out a second taker even in the same process. The successful try after the
  // unlock shows that -2 came from the held lock.
  EXPECT_EQ(vexRegistryTryLock(), -2) << "the lock taken since is still held";
  vexRegistryUnlock(held);
  const int again = vexRegistryTryLock();
  EXPECT_GE(again, 0);
  vexRegistryUnlock(again);
  RegCloseKey(key);
}

TEST(Registry, NothingPlantedInTheStoreRedirectsAWrite) {
  TempRegistry registry;
  // The victim lies beside the store, not in it, and carries the process id so that test processes
  // running side by side do not share it.
  const fs::path victim = fs::path(registry.root()).parent_path() / ("victim-" + std::to_string(getpid()));
  writeFile(victim, "precious");
  DWORD disposition = 0;
  HKEY key = open("Software\\Test", &disposition);
  const fs::path folder = fs::path(registry.root()) / "HKEY_CURRENT_USER" / "Software" / "Test";
  // Links at every name a writer could have guessed (this process's id and a counter), and in place of
  // the value itself.
  for (int i = 0; i < 64; ++i) {
    fs::create_symlink(victim, folder / (".tmp." + std::to_string(getpid()) + "." + std::to_string(i)));
  }
  fs::create_symlink(victim, folder / "Value");
  const uint32_t value = 0x01020304;
  // Repeated writes would step a counter through several of the planted names. The first one also
  // has to replace the link at "Value", the later ones an ordinary file.
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(RegSetValueExA(key, "Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS);
  }
  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(folder / "Value"));  // the link was replaced, not written through
  uint32_t read = 0;
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "Value", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size), ERROR_SUCCESS);
  EXPECT_EQ(read, value);
  // No temporary file is left behind beside the value.
  int leftovers = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // The 64 planted links have the same prefix and are still there, so only entries that are not
    // links count as leftovers.
    leftovers += entry.path().filename().string().rfind(".tmp.", 0) == 0 && !fs::is_symlink(entry.path());
  }
  EXPECT_EQ(leftovers, 0);
  RegCloseKey(key);
  fs::remove(victim);
}

TEST(Registry, LinksInsideTheStoreAreNotFollowedOut) {
  TempRegistry registry;
  const fs::path outside = fs::path(registry.root()).parent_path() / ("outside-" + std::to_string(getpid()));
  fs::create_directory(outside);
  // The explicit length keeps the zero bytes, which would otherwise end the string after its first
  // byte. Since the contents are well formed, a failed read below is down to the link.
  writeFile(outside / "Secret", std::string("\x04\0\0\0\x2A\0\0\0", 8));  // a well-formed value file
  const fs::path hkcu = fs::path(registry.root()) / "HKEY_CURRENT_USER";
  fs::create_directories(hkcu / "Software");
  fs::create_symlink(outside, hkcu / "Software" / "Linked");
  HKEY key = nullptr;
  DWORD disposition = 0;
  // A key whose folder is a link, or one below it, is refused; nothing is created outside.
  for (const char* path : {"Software\\Linked", "Software\\Linked\\Deeper"}) {
    // The second path has the link in the middle, so every step of the path has to be checked, not
    // just the last.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_ACCESS_DENIED)
        << path;
    EXPECT_NE(std::string(vexRegistryLastError()).find("Linked"), std::string::npos) << vexRegistryLastError();
  }
  // This message comes from the last round, "Software\\Linked\\Deeper", yet it still has to give
  // the link as the cause.
  EXPECT_NE(std::string(vexRegistryLastError()).find("(a link or a file where its folder should be)"),
            std::string::npos)
      << vexRegistryLastError();
  EXPECT_FALSE(fs::exists(outside / "Deeper"));
  // A value that is a link to a value file elsewhere is not read through it; deleting it removes the link.
  key = open("Software\\Plain", &disposition);
  fs::create_symlink(outside / "Secret", hkcu / "Software" / "Plain" / "Secret");
  uint32_t read = 7;
  DWORD size = 4;
  // The key itself is an ordinary folder here; only the value is a link. The 7 in read must
  // survive the failed call.
  EXPECT_NE(RegQueryValueExA(key, "Secret", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size), ERROR_SUCCESS);
  EXPECT_EQ(read, 7u);
  EXPECT_EQ(RegDeleteValueA(key, "Secret"), ERROR_SUCCESS);
  EXPECT_TRUE(fs::exists(outside / "Secret"));
  RegCloseKey(key);
  // The whole HKEY_CURRENT_USER folder as a link.
  fs::remove_all(hkcu);
  // remove_all deletes links without following them, so the outside folder survived the removal of
  // "Linked" and can be the target again.
  fs::create_symlink(outside, hkcu);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_ACCESS_DENIED);
  EXPECT_FALSE(fs::exists(outside / "Software"));
  fs::remove_all(outside);
}

TEST(Registry, AKeyThatCannotBeOpenedForWantOfDescriptorsSaysSo) {
  TempRegistry registry;
  DWORD disposition = 0;
  HKEY parent = open("Software\\Test", &disposition);
  // Every descriptor taken but one, which the duplicate of the parent key's folder takes: the folder
  // below it then cannot be opened, with nothing in its way.
  rlimit kept{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &kept), 0);
  // Serves as the source for dup and shows how high the descriptor numbers already are.
  const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(spare, 0);
  rlimit lowered = kept;
  // A limit just above spare keeps the loop short: if spare is 5, the limit is 69 and the highest
  // descriptor 68. The hard limit still caps it.
  lowered.rlim_cur = std::min<rlim_t>(kept.rlim_max, static_cast<rlim_t>(spare) + 64);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<int> taken{spare};
  // Ends when dup returns -1, with no descriptor left below the limit.
  for (int fd = dup(spare); fd >= 0; fd = dup(spare)) taken.push_back(fd);
  close(taken.back());
  taken.pop_back();
  HKEY key = nullptr;
  const LONG status = RegCreateKeyExA(parent, "Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition);
  // The message is copied and the descriptors and limit are restored before the first EXPECT, so
  // the checks do not run in a starved process. An ASSERT before that point would return with the
  // limit still lowered.
  const std::string error = vexRegistryLastError();
  for (const int fd : taken) close(fd);
  setrlimit(RLIMIT_NOFILE, &kept);
  EXPECT_EQ(status, ERROR_ACCESS_DENIED);
  EXPECT_NE(error.find("Test\\Deeper"), std::string::npos) << error;
  EXPECT_NE(error.find(std::strerror(EMFILE)), std::string::npos) << error;
  // The status is the same as for a link in the way, so only the message tells the two causes
  // apart.
  EXPECT_EQ(error.find("link"), std::string::npos) << error;
  RegCloseKey(parent);
}

TEST(Registry, WhatIsNotAValueFileReadsAsNoValue) {
  TempRegistry registry;
  DWORD disposition = 0;
  HKEY key = open("Software\\Test", &disposition);
  const fs::path folder = fs::path(registry.root()) / "HKEY_CURRENT_USER" / "Software" / "Test";
  fs::create_directory(folder / "Folder");
  ASSERT_EQ(mkfifo((folder / "Fifo").c_str(), 0600), 0);  // would hang a blocking open
  writeFile(folder / "Short", "ab");
  for (const char* name : {"Folder", "Fifo", "Short"}) {
    uint32_t read = 7;
    DWORD size = 4;
    // Each of these answers just like a value that does not exist, and leaves the buffer alone.
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size),
              ERROR_FILE_NOT_FOUND)
        << name;
    EXPECT_EQ(read, 7u) << name;
  }
  // Writing over a folder fails and leaves it.
  const BYTE one = 1;
  EXPECT_EQ(RegSetValueExA(key, "Folder", 0, REG_BINARY, &one, 1), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::is_directory(folder / "Folder"));
  RegCloseKey(key);
}

TEST(Registry, WithoutHomeTheStoreIsInTheHomeFolderOfTheUserDatabase) {
  // All three have to be unset together, so that none of them can supply the folder. The
  // destructors restore them even when an ASSERT returns early.
  ScopedEnv noRegistry("VEXFX_REGISTRY", nullptr), noConfig("XDG_CONFIG_HOME", nullptr), noHome("HOME", nullptr);
  const passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(std::string(vexRegistryRoot()), std::string(user->pw_dir) + "/.config/vexfx/registry");
  // A relative path would make the store depend on the current directory. This object goes first
  // at the end of the test and leaves HOME unset, then noHome puts the real value back.
  ScopedEnv relativeHome("HOME", "relative/home");  // not a home folder either
  EXPECT_EQ(std::string(vexRegistryRoot()), std::string(user->pw_dir) + "/.config/vexfx/registry");
}

TEST(Registry, AStoreOthersCanWriteOrThatIsNotTheUsersIsRefused) {
  TempRegistry registry;
  HKEY key = nullptr;
  DWORD disposition = 0;
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;  // (uid_t)-1: the user's own
  };
  // Mode 01733 lets group and others write but not read. The sticky bit only keeps them from
  // removing or renaming what is not theirs; they could still add entries, so the store is refused
  // as well.
  std::vector<Case> cases = {{"writable by others", 0777, static_cast<uid_t>(-1)},
                             {"writable by the group", 0770, static_cast<uid_t>(-1)},
                             {"writable by others, sticky", 01733, static_cast<uid_t>(-1)}};
  // Giving a folder to another user takes root, so this case is left out for ordinary users.
  if (geteuid() == 0) cases.push_back({"another user's", 0700, 65534});
  for (const Case& c : cases) {
    // chmod ignores the umask, so the folder gets exactly the mode of the case.
    ASSERT_EQ(chmod(registry.root().c_str(), c.mode), 0);
    if (c.owner != static_cast<uid_t>(-1)) {
      ASSERT_EQ(chown(registry.root().c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    }
    EXPECT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
        ERROR_ACCESS_DENIED)
        << c.what;
    const std::string message = vexRegistryLastError();
    EXPECT_NE(message.find(registry.root()), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    // The lock applies the same check to the store as opening a key does.
    EXPECT_EQ(vexRegistryLock(), -1) << c.what;
    EXPECT_NE(std::string(vexRegistryLastError()).find(registry.root()), std::string::npos) << c.what;
    // The refusal has to come before anything is created in the folder.
    EXPECT_FALSE(fs::exists(fs::path(registry.root()) / "HKEY_CURRENT_USER")) << c.what;
    if (c.owner != static_cast<uid_t>(-1)) {
      // Ownership goes back at once, since the checks after the loop need a store that belongs to
      // the user.
      ASSERT_EQ(chown(registry.root().c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
    }
  }
  // Readable by others is fine: only writing is theirs to keep out of.
  ASSERT_EQ(chmod(registry.root().c_str(), 0755), 0);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(Registry, AClosedKeyStaysClosedWhateverIsOpenedAfterIt) {
  TempRegistry registry;
  DWORD disposition = 0;
  // Holds the handles of all rounds, up to 400, so a number that returns many rounds later is
  // noticed too.
  std::set<HKEY> seen;
  for (int i = 0; i < 200; ++i) {
    HKEY old = open("Software\\Old", &disposition);
    const uint32_t oldValue = 1;
    RegSetValueExA(old, "V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&oldValue), 4);
    ASSERT_EQ(RegCloseKey(old), ERROR_SUCCESS);
    // The next key is opened while the old handle is still in someone's hands.
    HKEY next = open("Software\\New", &disposition);
    // Both keys have a value "V", so a stale handle that led to the new key would read 2 and
    // succeed rather than fail with a missing value.
    const uint32_t newValue = 2;
    RegSetValueExA(next, "V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&newValue), 4);
    EXPECT_NE(old, next);
    uint32_t read = 0;
    DWORD size = 4;
    ASSERT_EQ(RegQueryValueExA(old, "V", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size), ERROR_INVALID_HANDLE)
        << "round " << i;
    EXPECT_EQ(RegSetValueExA(old, "V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&oldValue), 4),
              ERROR_INVALID_HANDLE);
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyExA(old, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, &disposition),
              ERROR_INVALID_HANDLE);
    // insert gives false in second when the handle was seen before.
    EXPECT_TRUE(seen.insert(old).second);
    EXPECT_TRUE(seen.insert(next).second);
    RegCloseKey(next);
  }
}

TEST(Registry, AKeyBelowAnOpenKeyAndItsValues) {
  TempRegistry registry;
  DWORD disposition = 0;
  HKEY parent = open("Software", &disposition);
  HKEY child = nullptr;
  // One call creates both levels, and the disposition speaks of the last one, "B".
  ASSERT_EQ(RegCreateKeyExA(parent, "A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(parent);  // the child stays usable
  const uint32_t value = 42;
  // A null name means the key's default value, which is stored under the file name "@".
  EXPECT_EQ(RegSetValueExA(child, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS);
  RegCloseKey(child);
  EXPECT_TRUE(fs::exists(fs::path(registry.root()) / "HKEY_CURRENT_USER" / "Software" / "A" / "B" / "@"));
}
