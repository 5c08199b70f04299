/* The installer package's own custom actions (a DLL in its Binary table).
 * The first two run deferred, as the installing system account, after the
 * files and shortcuts are in place; each takes its arguments from the property
 * CustomActionData as fields separated by '|', and returns ERROR_SUCCESS or
 * ERROR_INSTALL_FAILURE (which rolls the installation back).
 *
 *   WriteServeConf    "FOLDER|ORIGINS": writes FOLDER\serve.conf, one
 *                     "allow-origin = ..." line for each origin of ORIGINS
 *                     (separated by spaces, tabs, commas or semicolons), in
 *                     UTF-8 with CR LF, replacing the file.
 *   SetShortcutFolder "LINK|FOLDER": sets the working folder of the shortcut
 *                     LINK to FOLDER as written, environment variables
 *                     unexpanded, so that "%USERPROFILE%\Documents" names the
 *                     Documents of whoever starts it. (A Shortcut row's own
 *                     working folder is a directory resolved once, for the
 *                     installing account.)
 *   ForgetLogonStart  (no data; runs as the user who uninstalls) removes that
 *                     user's start at logon, the value "idcard-serve" of
 *                     HKCU\...\CurrentVersion\Run; always ERROR_SUCCESS.
 */
#define WIN32_LEAN_AND_MEAN
#define COBJMACROS
#include <windows.h>

#include <msi.h>
#include <msiquery.h>
#include <objbase.h>
#include <shlobj.h>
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

static int writeUtf8(HANDLE file, const wchar_t* text, size_t length) {
    if (length == 0) return 1;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, (int)length, NULL, 0, NULL, NULL);
    if (bytes <= 0) return 0;
    char* utf8 = malloc((size_t)bytes);
    if (utf8 == NULL) return 0;
    WideCharToMultiByte(CP_UTF8, 0, text, (int)length, utf8, bytes, NULL, NULL);
    DWORD written = 0;
    const BOOL ok = WriteFile(file, utf8, (DWORD)bytes, &written, NULL) && written == (DWORD)bytes;
    free(utf8);
    return ok;
}

static int isSeparator(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L',' || c == L';' || c == L'\r' || c == L'\n';
}

__declspec(dllexport) UINT __stdcall WriteServeConf(MSIHANDLE install) {
    wchar_t* data = actionData(install);
    if (data == NULL) return ERROR_INSTALL_FAILURE;
    const wchar_t* origins = splitAtBar(data);
    UINT result = ERROR_INSTALL_FAILURE;
    if (origins != NULL) {
        const wchar_t* folder = data;
        const size_t folderLength = wcslen(folder);
        wchar_t* path = malloc((folderLength + 16) * sizeof(wchar_t));
        if (path != NULL) {
            wcscpy(path, folder);
            if (folderLength > 0 && path[folderLength - 1] != L'\\') wcscat(path, L"\\");
            wcscat(path, L"serve.conf");
            HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, NULL);
            if (file != INVALID_HANDLE_VALUE) {
                static const wchar_t header[] =
                    L"# The web origins whose pages may use the reader, one a line.\r\n"
                    L"# Written by the installer from its property ALLOWORIGINS: an upgrade\r\n"
                    L"# writes it again and uninstalling removes it.\r\n";
                int ok = writeUtf8(file, header, wcslen(header));
                for (const wchar_t* p = origins; ok && *p != L'\0';) {
                    while (*p != L'\0' && isSeparator(*p)) ++p;
                    const wchar_t* start = p;
                    while (*p != L'\0' && !isSeparator(*p)) ++p;
                    if (p == start) break;
                    ok = writeUtf8(file, L"allow-origin = ", 15) &&
                         writeUtf8(file, start, (size_t)(p - start)) && writeUtf8(file, L"\r\n", 2);
                }
                if (CloseHandle(file) && ok) result = ERROR_SUCCESS;
            }
            free(path);
        }
    }
    free(data);
    return result;
}

__declspec(dllexport) UINT __stdcall SetShortcutFolder(MSIHANDLE install) {
    wchar_t* data = actionData(install);
    if (data == NULL) return ERROR_INSTALL_FAILURE;
    const wchar_t* folder = splitAtBar(data);
    UINT result = ERROR_INSTALL_FAILURE;
    const HRESULT init = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = NULL;
    if (folder != NULL && SUCCEEDED(CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER,
                                                     &IID_IShellLinkW, (void**)&link))) {
        IPersistFile* file = NULL;
        if (SUCCEEDED(IShellLinkW_QueryInterface(link, &IID_IPersistFile, (void**)&file))) {
            if (SUCCEEDED(IPersistFile_Load(file, data, STGM_READWRITE)) &&
                SUCCEEDED(IShellLinkW_SetWorkingDirectory(link, folder)) &&
                SUCCEEDED(IPersistFile_Save(file, NULL, TRUE)))
                result = ERROR_SUCCESS;
            IPersistFile_Release(file);
        }
        IShellLinkW_Release(link);
    }
    if (SUCCEEDED(init)) CoUninitialize();
    free(data);
    return result;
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
