// What idcard-reader.exe carries besides its code: the icon, the version
// information and the manifest, and what the manifest does to a process
// (the test program embeds the same file): common controls of version 6 and
// per-monitor resolution awareness.
// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// idcard-reader.exe beside this test program (both are built into bin/).
std::wstring programPath() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"idcard-reader.exe";
}

std::string resourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr) return std::string();
    HGLOBAL loaded = LoadResource(module, found);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    return std::string(bytes, SizeofResource(module, found));
}

struct ModuleCloser {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};

TEST(ProgramResources, IconVersionAndTheManifestThatThisTestRunsWith) {
    const std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser> program(LoadLibraryExW(
        programPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_NE(program, nullptr) << "cannot open idcard-reader.exe beside the tests";

    // The icon, resource 1, in the sizes Windows picks from.
    const std::string icons = resourceBytes(program.get(), MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_GE(icons.size(), 6u);
    const int count = static_cast<unsigned char>(icons[4]) | static_cast<unsigned char>(icons[5])
                                                                 << 8;
    EXPECT_GE(count, 4) << "16, 24, 32, 48 and 256 pixels";

    // The manifest is the one this test program was built with.
    const std::string manifest =
        resourceBytes(program.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
    EXPECT_EQ(manifest, resourceBytes(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)));

    // The version information.
    DWORD ignored = 0;
    std::vector<char> version(GetFileVersionInfoSizeW(programPath().c_str(), &ignored));
    ASSERT_FALSE(version.empty());
    ASSERT_TRUE(
        GetFileVersionInfoW(programPath().c_str(), 0, DWORD(version.size()), version.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueW(version.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 1);
    wchar_t* name = nullptr;
    ASSERT_TRUE(VerQueryValueW(version.data(), L"\\StringFileInfo\\040904B0\\OriginalFilename",
                               reinterpret_cast<void**>(&name), &size));
    EXPECT_EQ(std::wstring(name), L"idcard-reader.exe");
}

// The manifest idcard-reader.exe ships: one element that asks for the
// system's common controls of version 6, from any processor architecture.
std::string commonControlsIdentity(const std::string& manifest) {
    const std::size_t name = manifest.find("\"Microsoft.Windows.Common-Controls\"");
    if (name == std::string::npos) return std::string();
    const std::size_t begin = manifest.rfind("<assemblyIdentity", name);
    const std::size_t end = manifest.find("/>", name);
    if (begin == std::string::npos || end == std::string::npos) return std::string();
    return manifest.substr(begin, end - begin);
}

TEST(ProgramResources, ManifestBringsCommonControlsSixAndPerMonitorAwareness) {
    const std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser> program(LoadLibraryExW(
        programPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_NE(program, nullptr) << "cannot open idcard-reader.exe beside the tests";
    const std::string identity = commonControlsIdentity(
        resourceBytes(program.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)));
    ASSERT_FALSE(identity.empty()) << "no dependency on the common controls";
    for (const char* attribute :
         {"type=\"win32\"", "version=\"6.0.0.0\"", "processorArchitecture=\"*\"",
          "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""})
        EXPECT_NE(identity.find(attribute), std::string::npos) << attribute << " in " << identity;

    // Per-monitor awareness, as the process this manifest made has it.
    using ContextFn = DPI_AWARENESS_CONTEXT(WINAPI*)();
    using AwarenessFn = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
    HMODULE user = GetModuleHandleW(L"user32.dll");
    const auto threadContext = reinterpret_cast<ContextFn>(
        reinterpret_cast<void*>(GetProcAddress(user, "GetThreadDpiAwarenessContext")));
    const auto awareness = reinterpret_cast<AwarenessFn>(
        reinterpret_cast<void*>(GetProcAddress(user, "GetAwarenessFromDpiAwarenessContext")));
    if (threadContext == nullptr || awareness == nullptr)
        GTEST_SKIP() << "this system has no per-monitor resolution awareness";
    EXPECT_EQ(awareness(threadContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace
