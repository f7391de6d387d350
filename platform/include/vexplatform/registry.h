// A per-user registry store: keys are directories, values are files.
//
// The store lives under $VEXFX_REGISTRY, else $XDG_CONFIG_HOME/vexfx/registry, else
// ~/.config/vexfx/registry (the home folder from $HOME, else from the user database). Its folder must
// belong to the user and be writable by no one else; otherwise every call that needs it fails and
// vexRegistryLastError says why. Inside it nothing is reached through a symbolic link. Each value is
// written to a temporary file of an unpredictable name and renamed into place, so a reader sees the old
// value or the new one, never half of one.
//
// HKEYs are handles of the platform's object table: a closed key is refused with ERROR_INVALID_HANDLE,
// even after other keys have been opened since.
#pragma once

#include "vexplatform/types.h"

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_DATA = 13;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr REGSAM KEY_READ = 0x20019;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// Opens subKey (backslash-separated) below root, creating it and any missing parents. *disposition tells
// whether the key existed. Path components that are empty, "." or ".." are refused.
VEX_API LONG RegCreateKeyExA(HKEY root, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
                             REGSAM access, void* security, HKEY* result, DWORD* disposition);
// data may be null to ask for the size. When *size is too small: ERROR_MORE_DATA, *size set to the value's
// size, and data left as it was.
VEX_API LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                              DWORD* size);
VEX_API LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                            DWORD size);
VEX_API LONG RegDeleteValueA(HKEY key, const char* valueName);
VEX_API LONG RegCloseKey(HKEY key);

// The store's folder for this process (resolved from the environment at each call); empty when there
// is no home folder to put it in.
VEX_API const char* vexRegistryRoot();
// One line saying why the latest failed registry call of this thread failed, naming the folder, key or
// value at fault; empty before any failure.
VEX_API const char* vexRegistryLastError();
// An exclusive lock over the whole store, held until vexRegistryUnlock. Blocks until it is free.
// Returns a token >= 0, or -1 if the store cannot be opened (vexRegistryLastError says why).
VEX_API int vexRegistryLock();
// The same lock without waiting: a token >= 0, -1 if the store cannot be opened (vexRegistryLastError
// says why), -2 while another holder has it (a host that must stay interruptible polls this instead of
// blocking).
VEX_API int vexRegistryTryLock();
VEX_API void vexRegistryUnlock(int token);
