/* The installer package's own custom actions (a DLL in its Binary table).
 * They run deferred, as the installing system account, after the
 * files and shortcuts are in place; each takes its arguments from the property
 * CustomActionData as fields separated by '|', and returns ERROR_SUCCESS or
 * ERROR_INSTALL_FAILURE (which rolls the installation back).
 *
 *   WriteServeConf    "FOLDER|GIVEN|ORIGINS": writes FOLDER\serve.conf, a
 *                     header and one "allow-origin = ..." line for each origin
 *                     of ORIGINS (separated by spaces, tabs, commas or
 *                     semicolons), in UTF-8 with CR LF, when GIVEN (the
 *                     command line's ALLOWORIGINS) is not empty or the file
 *                     does not exist; otherwise leaves the file as it is.
 *   RemoveServeConf   "FOLDER|ORIGINS": deletes FOLDER\serve.conf when it
 *                     holds exactly what WriteServeConf writes for ORIGINS,
 *                     so that an administrator's edits outlive an uninstall;
 *                     always ERROR_SUCCESS.
 *   ForgetLogonStart  (no data; runs as the user who uninstalls) removes that
 *                     user's start at logon, the value "idcard-serve" of
 *                     HKCU\...\CurrentVersion\Run; always ERROR_SUCCESS.
 *   WriteBrowserPolicy "ACCESS|ORIGINS": first takes back every browser
 *                     policy value it wrote before; then, when the machine
 *                     policy BrowserAccess (REG_DWORD under
 *                     HKLM\SOFTWARE\Policies\idcard-reader) is 1, or it is
 *                     not 1 or 0 and ACCESS (the install property) is "1",
 *                     adds each origin of ORIGINS (separated as above) and
 *                     of the machine policy AllowedOrigins to
 *                     Chrome's and Edge's policy lists
 *                     LoopbackNetworkAllowedForUrls and
 *                     LocalNetworkAccessAllowedForUrls, so that those sites'
 *                     pages reach the service without the browser asking.
 *                     Each list is the key HKLM\SOFTWARE\Policies\<browser>\<list>
 *                     (the 64-bit view), one REG_SZ value a URL pattern,
 *                     named 1, 2, ...: an origin is added under the number
 *                     after the highest there, unless the list holds it
 *                     already; values it did not write are never changed but
 *                     renumbered to close a gap it leaves. What it wrote is
 *                     recorded under HKLM\SOFTWARE\idcard-reader\BrowserPolicy
 *                     (the package's own view), a value per entry named
 *                     "<list key>\<number>" holding the origin; an entry is
 *                     taken back only while the list still holds that origin
 *                     under that number. "-|" takes everything back
 *                     whatever the policy says (uninstalling).
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <msi.h>
#include <msiquery.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* The property CustomActionData as a new string (free()), or NULL. */
static wchar_t* actionData(MSIHANDLE install) {
    DWORD size = 0;
    wchar_t empty[1] = L"";
    if (MsiGetPropertyW(install, L"CustomActionData", empty, &size) != ERROR_MORE_DATA) return NULL;
    ++size;
    wchar_t* data = malloc(size * sizeof(wchar_t));
    if (data == NULL) return NULL;
    if (MsiGetPropertyW(install, L"CustomActionData", data, &size) != ERROR_SUCCESS) {
        free(data);
        return NULL;
    }
    return data;
}

/* Splits "A|B" in place; returns B, or NULL when there is no '|'. */
static wchar_t* splitAtBar(wchar_t* data) {
    wchar_t* bar = wcschr(data, L'|');
    if (bar == NULL) return NULL;
    *bar = L'\0';
    return bar + 1;
}

static int isSeparator(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L',' || c == L';' || c == L'\r' || c == L'\n';
}

/* FOLDER\serve.conf as a new string (free()), or NULL. */
static wchar_t* serveConfPath(const wchar_t* folder) {
    const size_t folderLength = wcslen(folder);
    wchar_t* path = malloc((folderLength + 16) * sizeof(wchar_t));
    if (path == NULL) return NULL;
    wcscpy(path, folder);
    if (folderLength > 0 && path[folderLength - 1] != L'\\') wcscat(path, L"\\");
    wcscat(path, L"serve.conf");
    return path;
}

/* Appends TEXT (LENGTH characters) to BUFFER in UTF-8; 0 when out of memory. */
static int appendUtf8(char** buffer, size_t* size, const wchar_t* text, size_t length) {
    if (length == 0) return 1;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, (int)length, NULL, 0, NULL, NULL);
    if (bytes <= 0) return 0;
    char* grown = realloc(*buffer, *size + (size_t)bytes);
    if (grown == NULL) return 0;
    WideCharToMultiByte(CP_UTF8, 0, text, (int)length, grown + *size, bytes, NULL, NULL);
    *buffer = grown;
    *size += (size_t)bytes;
    return 1;
}

/* The bytes WriteServeConf writes for ORIGINS (free()), or NULL. */
static char* serveConfText(const wchar_t* origins, size_t* size) {
    static const wchar_t header[] =
        L"# The web origins whose pages may use the reader, one a line.\r\n"
        L"# Written by the installer from its property ALLOWORIGINS when that is\r\n"
        L"# given or this file is missing: repairs and upgrades keep your edits,\r\n"
        L"# and uninstalling removes this file only while it is unchanged.\r\n";
    char* text = NULL;
    *size = 0;
    int ok = appendUtf8(&text, size, header, wcslen(header));
    for (const wchar_t* p = origins; ok && *p != L'\0';) {
        while (*p != L'\0' && isSeparator(*p)) ++p;
        const wchar_t* start = p;
        while (*p != L'\0' && !isSeparator(*p)) ++p;
        if (p == start) break;
        ok = appendUtf8(&text, size, L"allow-origin = ", 15) &&
             appendUtf8(&text, size, start, (size_t)(p - start)) &&
             appendUtf8(&text, size, L"\r\n", 2);
    }
    if (!ok) {
        free(text);
        return NULL;
    }
    return text;
}

__declspec(dllexport) UINT __stdcall WriteServeConf(MSIHANDLE install) {
    wchar_t* data = actionData(install);
    if (data == NULL) return ERROR_INSTALL_FAILURE;
    wchar_t* given = splitAtBar(data);
    const wchar_t* origins = given != NULL ? splitAtBar(given) : NULL;
    wchar_t* path = origins != NULL ? serveConfPath(data) : NULL;
    UINT result = ERROR_INSTALL_FAILURE;
    if (path != NULL) {
        if (given[0] == L'\0' && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
            result = ERROR_SUCCESS;
        } else {
            size_t size = 0;
            char* text = serveConfText(origins, &size);
            HANDLE file = text == NULL ? INVALID_HANDLE_VALUE
                                       : CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                                     FILE_ATTRIBUTE_NORMAL, NULL);
            if (file != INVALID_HANDLE_VALUE) {
                DWORD written = 0;
                const BOOL ok =
                    WriteFile(file, text, (DWORD)size, &written, NULL) && written == (DWORD)size;
                if (CloseHandle(file) && ok) result = ERROR_SUCCESS;
            }
            free(text);
        }
        free(path);
    }
    free(data);
    return result;
}

__declspec(dllexport) UINT __stdcall RemoveServeConf(MSIHANDLE install) {
    wchar_t* data = actionData(install);
    if (data == NULL) return ERROR_SUCCESS;
    const wchar_t* origins = splitAtBar(data);
    wchar_t* path = origins != NULL ? serveConfPath(data) : NULL;
    size_t size = 0;
    char* expected = path != NULL ? serveConfText(origins, &size) : NULL;
    if (expected != NULL) {
        HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            /* One byte more than expected, so that a longer file differs. */
            char* actual = malloc(size + 1);
            DWORD read = 0;
            const int same = actual != NULL &&
                             ReadFile(file, actual, (DWORD)size + 1, &read, NULL) &&
                             read == (DWORD)size && memcmp(actual, expected, size) == 0;
            free(actual);
            CloseHandle(file);
            if (same) DeleteFileW(path);
        }
    }
    free(expected);
    free(path);
    free(data);
    return ERROR_SUCCESS;
}

__declspec(dllexport) UINT __stdcall ForgetLogonStart(MSIHANDLE install) {
    (void)install;
    /* The impersonated user's own hive: HKEY_CURRENT_USER may still be the
     * installer service's. */
    HKEY user = NULL;
    if (RegOpenCurrentUser(KEY_READ, &user) != ERROR_SUCCESS) return ERROR_SUCCESS;
    HKEY run = NULL;
    if (RegOpenKeyExW(user, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_SET_VALUE,
                      &run) == ERROR_SUCCESS) {
        RegDeleteValueW(run, L"idcard-serve");
        RegCloseKey(run);
    }
    RegCloseKey(user);
    return ERROR_SUCCESS;
}

/* The policy lists WriteBrowserPolicy fills. */
static const wchar_t* const kPolicyLists[] = {
    L"SOFTWARE\\Policies\\Google\\Chrome\\LoopbackNetworkAllowedForUrls",
    L"SOFTWARE\\Policies\\Google\\Chrome\\LocalNetworkAccessAllowedForUrls",
    L"SOFTWARE\\Policies\\Microsoft\\Edge\\LoopbackNetworkAllowedForUrls",
    L"SOFTWARE\\Policies\\Microsoft\\Edge\\LocalNetworkAccessAllowedForUrls",
};
static const wchar_t kPolicyRecord[] = L"SOFTWARE\\idcard-reader\\BrowserPolicy";
enum { kMaxEntries = 1000, kMaxText = 2048 };

/* The value's number when NAME is a list entry's name ("1" to "9999"), else 0. */
static int entryNumber(const wchar_t* name) {
    int number = 0;
    if (name[0] < L'1' || name[0] > L'9' || wcslen(name) > 4) return 0;
    for (; *name != L'\0'; ++name) {
        if (*name < L'0' || *name > L'9') return 0;
        number = number * 10 + (*name - L'0');
    }
    return number;
}

/* Whether VALUE of KEY is the REG_SZ TEXT. */
static int valueIs(HKEY key, const wchar_t* value, const wchar_t* text) {
    wchar_t data[kMaxText];
    DWORD type = 0, size = sizeof data - sizeof(wchar_t);
    if (RegQueryValueExW(key, value, NULL, &type, (BYTE*)data, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return 0;
    data[size / sizeof(wchar_t)] = L'\0';
    return wcscmp(data, text) == 0;
}

/* The highest entry number of a list, and whether it holds TEXT already. */
static int highestEntry(HKEY list, const wchar_t* text, int* holds) {
    int highest = 0;
    *holds = 0;
    for (DWORD i = 0;; ++i) {
        wchar_t name[64];
        DWORD length = 64;
        if (RegEnumValueW(list, i, name, &length, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        const int number = entryNumber(name);
        if (number == 0) continue;
        if (number > highest) highest = number;
        if (valueIs(list, name, text)) *holds = 1;
    }
    return highest;
}

/* Renumbers the entries of LIST to 1..n in their order, closing gaps. */
static void closeGaps(HKEY list) {
    int present[kMaxEntries + 1] = {0};
    for (DWORD i = 0;; ++i) {
        wchar_t name[64];
        DWORD length = 64;
        if (RegEnumValueW(list, i, name, &length, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        const int number = entryNumber(name);
        if (number > 0 && number <= kMaxEntries) present[number] = 1;
    }
    int next = 1;
    for (int number = 1; number <= kMaxEntries; ++number) {
        if (!present[number]) continue;
        if (number != next) {
            wchar_t from[16], to[16], data[kMaxText];
            DWORD type = 0, size = sizeof data;
            swprintf(from, 16, L"%d", number);
            swprintf(to, 16, L"%d", next);
            if (RegQueryValueExW(list, from, NULL, &type, (BYTE*)data, &size) != ERROR_SUCCESS ||
                RegSetValueExW(list, to, 0, type, (BYTE*)data, size) != ERROR_SUCCESS)
                return;
            RegDeleteValueW(list, from);
        }
        ++next;
    }
}

/* Deletes KEY and then its parents up to SOFTWARE\Policies while each is empty. */
static void deleteEmptyKeys(const wchar_t* key) {
    wchar_t path[MAX_PATH];
    wcsncpy(path, key, MAX_PATH - 1);
    path[MAX_PATH - 1] = L'\0';
    while (wcslen(path) > wcslen(L"SOFTWARE\\Policies")) {
        HKEY opened = NULL;
        DWORD subkeys = 0, values = 0;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &opened) !=
            ERROR_SUCCESS)
            return;
        const LONG queried = RegQueryInfoKeyW(opened, NULL, NULL, NULL, &subkeys, NULL, NULL,
                                              &values, NULL, NULL, NULL, NULL);
        RegCloseKey(opened);
        if (queried != ERROR_SUCCESS || subkeys != 0 || values != 0 ||
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY, 0) != ERROR_SUCCESS)
            return;
        wchar_t* last = wcsrchr(path, L'\\');
        if (last == NULL) return;
        *last = L'\0';
    }
}

/* Takes back every entry the record names; then closes the gaps in the
 * lists it took entries from and deletes those left empty; then the record. */
static void takeBackPolicy(void) {
    HKEY record = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyRecord, 0, KEY_READ, &record) != ERROR_SUCCESS)
        return;
    enum { kLists = sizeof kPolicyLists / sizeof *kPolicyLists };
    int touched[kLists] = {0};
    for (DWORD i = 0;; ++i) {
        wchar_t name[MAX_PATH], origin[kMaxText];
        DWORD nameLength = MAX_PATH, type = 0, size = sizeof origin - sizeof(wchar_t);
        if (RegEnumValueW(record, i, name, &nameLength, NULL, &type, (BYTE*)origin, &size) !=
            ERROR_SUCCESS)
            break;
        if (type != REG_SZ) continue;
        origin[size / sizeof(wchar_t)] = L'\0';
        wchar_t* number = wcsrchr(name, L'\\');
        if (number == NULL) continue;
        *number++ = L'\0';
        for (int l = 0; l < kLists; ++l) {
            if (wcscmp(name, kPolicyLists[l]) != 0) continue;
            HKEY list = NULL;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, name, 0,
                              KEY_READ | KEY_SET_VALUE | KEY_WOW64_64KEY, &list) != ERROR_SUCCESS)
                continue;
            if (valueIs(list, number, origin) && RegDeleteValueW(list, number) == ERROR_SUCCESS)
                touched[l] = 1;
            RegCloseKey(list);
        }
    }
    RegCloseKey(record);
    for (int l = 0; l < kLists; ++l) {
        HKEY list = NULL;
        if (!touched[l] ||
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyLists[l], 0,
                          KEY_READ | KEY_SET_VALUE | KEY_WOW64_64KEY, &list) != ERROR_SUCCESS)
            continue;
        closeGaps(list);
        RegCloseKey(list);
        deleteEmptyKeys(kPolicyLists[l]);
    }
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kPolicyRecord, 0, 0);
}

/* Adds ORIGIN to LIST unless it is there, recording the entry in RECORD. */
static int addToList(const wchar_t* listKey, const wchar_t* origin, HKEY record) {
    HKEY list = NULL;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, listKey, 0, NULL, 0,
                        KEY_READ | KEY_SET_VALUE | KEY_WOW64_64KEY, NULL, &list,
                        NULL) != ERROR_SUCCESS)
        return 0;
    int holds = 0;
    const int highest = highestEntry(list, origin, &holds);
    int ok = 1;
    if (!holds) {
        wchar_t number[16], entry[MAX_PATH + 16];
        swprintf(number, 16, L"%d", highest + 1);
        swprintf(entry, MAX_PATH + 16, L"%ls\\%ls", listKey, number);
        const DWORD bytes = (DWORD)((wcslen(origin) + 1) * sizeof(wchar_t));
        ok = highest < kMaxEntries &&
             RegSetValueExW(list, number, 0, REG_SZ, (const BYTE*)origin, bytes) == ERROR_SUCCESS &&
             RegSetValueExW(record, entry, 0, REG_SZ, (const BYTE*)origin, bytes) == ERROR_SUCCESS;
    }
    RegCloseKey(list);
    return ok;
}

static const wchar_t kMachinePolicy[] = L"SOFTWARE\\Policies\\idcard-reader";

/* The machine policy NAME when it is a REG_DWORD of 1 or 0, else -1 (not
 * set, or malformed: the program's diagnostics report tells which). */
static int machinePolicyNumber(const wchar_t* name) {
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachinePolicy, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS)
        return -1;
    DWORD type = 0, number = 0, size = sizeof number;
    const LONG read = RegQueryValueExW(key, name, NULL, &type, (BYTE*)&number, &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_DWORD || size != sizeof number || number > 1)
        return -1;
    return (int)number;
}

/* The machine policy AllowedOrigins (REG_MULTI_SZ) as one new string
 * (free()), its entries separated by spaces; "" when not set; NULL when out
 * of memory. */
static wchar_t* policyOrigins(void) {
    wchar_t* joined = calloc(1, sizeof(wchar_t));
    HKEY key = NULL;
    if (joined == NULL || RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachinePolicy, 0,
                                        KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return joined;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, L"AllowedOrigins", NULL, &type, NULL, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ && size > 0) {
        wchar_t* data = calloc(size / sizeof(wchar_t) + 2, sizeof(wchar_t));
        if (data != NULL && RegQueryValueExW(key, L"AllowedOrigins", NULL, &type, (BYTE*)data,
                                             &size) == ERROR_SUCCESS) {
            /* The terminators between the strings become spaces. */
            const size_t units = size / sizeof(wchar_t);
            for (size_t i = 0; i < units; ++i)
                if (data[i] == L'\0') data[i] = L' ';
            free(joined);
            joined = data;
        } else {
            free(data);
        }
    }
    RegCloseKey(key);
    return joined;
}

/* Adds each origin of ORIGINS to every list, recording them in RECORD;
 * ERROR_SUCCESS or ERROR_INSTALL_FAILURE. */
static UINT addOrigins(const wchar_t* origins, HKEY record) {
    UINT result = ERROR_SUCCESS;
    for (const wchar_t* p = origins; *p != L'\0';) {
        while (*p != L'\0' && isSeparator(*p)) ++p;
        const wchar_t* start = p;
        while (*p != L'\0' && !isSeparator(*p)) ++p;
        const size_t length = (size_t)(p - start);
        if (length == 0) break;
        wchar_t origin[kMaxText];
        if (length >= kMaxText) return ERROR_INSTALL_FAILURE;
        wcsncpy(origin, start, length);
        origin[length] = L'\0';
        for (size_t i = 0; i < sizeof kPolicyLists / sizeof *kPolicyLists; ++i) {
            if (!addToList(kPolicyLists[i], origin, record)) result = ERROR_INSTALL_FAILURE;
        }
    }
    return result;
}

__declspec(dllexport) UINT __stdcall WriteBrowserPolicy(MSIHANDLE install) {
    wchar_t* data = actionData(install);
    if (data == NULL) return ERROR_INSTALL_FAILURE;
    const wchar_t* origins = splitAtBar(data);
    UINT result = ERROR_INSTALL_FAILURE;
    if (origins != NULL) {
        takeBackPolicy();
        result = ERROR_SUCCESS;
        /* The machine policy, when it is 1 or 0, beats the install property. */
        const int policy = wcscmp(data, L"-") == 0 ? 0 : machinePolicyNumber(L"BrowserAccess");
        const int access = policy >= 0 ? policy : wcscmp(data, L"1") == 0;
        HKEY record = NULL;
        if (access) {
            wchar_t* fromPolicy = policyOrigins();
            if (fromPolicy == NULL ||
                RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPolicyRecord, 0, NULL, 0, KEY_SET_VALUE, NULL,
                                &record, NULL) != ERROR_SUCCESS) {
                result = ERROR_INSTALL_FAILURE;
            } else {
                if (addOrigins(origins, record) != ERROR_SUCCESS ||
                    addOrigins(fromPolicy, record) != ERROR_SUCCESS)
                    result = ERROR_INSTALL_FAILURE;
                RegCloseKey(record);
            }
            free(fromPolicy);
        }
    }
    free(data);
    return result;
}
