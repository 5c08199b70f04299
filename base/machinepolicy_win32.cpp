#include <windows.h>

#include "base/machinepolicy_win32.h"

namespace base {
namespace {

// The raw data of value `name` of the policy key as UTF-16 units (with the
// terminators it holds), read with `flags`; nullopt when it cannot be read.
std::optional<std::wstring> policyValue(const wchar_t* name, DWORD flags) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachinePolicyKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<std::wstring> data;
    // The value may grow between the two calls: try again with the new size.
    for (int attempt = 0; attempt < 3 && !data; ++attempt) {
        DWORD bytes = 0;
        if (RegGetValueW(key, nullptr, name, flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
            break;
        std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        const LSTATUS read =
            RegGetValueW(key, nullptr, name, flags, nullptr, buffer.data(), &bytes);
        if (read == ERROR_SUCCESS) {
            buffer.resize(bytes / sizeof(wchar_t));
            data = std::move(buffer);
        } else if (read != ERROR_MORE_DATA) {
            break;
        }
    }
    RegCloseKey(key);
    return data;
}

}  // namespace

std::optional<std::wstring> machinePolicyString(const wchar_t* name) {
    // RRF_RT_REG_SZ takes a REG_EXPAND_SZ too, expanded.
    std::optional<std::wstring> text = policyValue(name, RRF_RT_REG_SZ);
    if (!text) return std::nullopt;
    text->resize(wcsnlen(text->c_str(), text->size()));
    if (text->empty()) return std::nullopt;
    return text;
}

std::vector<std::wstring> machinePolicyStrings(const wchar_t* name) {
    std::vector<std::wstring> strings;
    const std::optional<std::wstring> data = policyValue(name, RRF_RT_REG_MULTI_SZ);
    if (!data) return strings;
    std::wstring_view rest(*data);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(L'\0'), rest.size());
        if (end > 0) strings.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return strings;
}

PolicyNumber machinePolicyNumber(const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachinePolicyKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS)
        return {};
    DWORD type = 0;
    DWORD number = 0;
    DWORD bytes = sizeof number;
    const LSTATUS read =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &bytes);
    RegCloseKey(key);
    if (read == ERROR_FILE_NOT_FOUND) return {};
    if (read == ERROR_SUCCESS && type == REG_DWORD && bytes == sizeof number)
        return {PolicyNumber::Kind::Number, number, type};
    // Larger than a DWORD (ERROR_MORE_DATA), or of another type.
    return {PolicyNumber::Kind::NotNumber, 0, type};
}

}  // namespace base
