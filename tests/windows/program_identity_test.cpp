// What Windows reads from the program file besides its dialog: the version
// resource through the version API, as Explorer's Properties read it, and
// the application manifest as the loader applied it to this process.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The texts of one language block of the version resource, read back.
std::wstring version_text(const std::vector<BYTE> &info, const wchar_t *block,
                          const wchar_t *key) {
  std::wstring path = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + key;
  void *value = nullptr;
  UINT units = 0;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &units) || !value)
    return L"<missing>";
  return std::wstring((const wchar_t *)value);
}

std::vector<BYTE> own_version_info() {
  WCHAR file[MAX_PATH];
  GetModuleFileNameW(nullptr, file, MAX_PATH);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(file, &handle);
  std::vector<BYTE> info(size);
  if (size == 0 || !GetFileVersionInfoW(file, 0, size, info.data()))
    info.clear();
  return info;
}

TEST(ProgramIdentity, VersionResourceGivesTheProjectsVersionInBothLanguages) {
  std::vector<BYTE> info = own_version_info();
  ASSERT_FALSE(info.empty());
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", (void **)&fixed, &size));
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(sscanf(ZQ_PROJECT_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  EXPECT_EQ(fixed->dwFileVersionMS, (DWORD)MAKELONG(minor, major));
  EXPECT_EQ(fixed->dwFileVersionLS, (DWORD)MAKELONG(0, patch));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwFileType, (DWORD)VFT_APP);

  // Japanese (0x0411) and English (0x0409), both in UTF-16 (1200).
  WORD *translations = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             (void **)&translations, &size));
  ASSERT_EQ(size, 8u);
  EXPECT_EQ(std::vector<WORD>(translations, translations + 4),
            (std::vector<WORD>{0x0411, 1200, 0x0409, 1200}));

  const std::wstring version(ZQ_PROJECT_VERSION,
                             ZQ_PROJECT_VERSION + strlen(ZQ_PROJECT_VERSION));
  struct Language {
    const wchar_t *block;
    const wchar_t *description;
  };
  for (const Language &language :
       {Language{L"041104b0",
                 L"ZQ InternetRanking \u8a18\u9332\u767b\u9332\u30c4\u30fc\u30eb"},
        Language{L"040904b0", L"ZQ InternetRanking record registration"}}) {
    SCOPED_TRACE(testing::Message()
                 << (const char *)(language.block[1] == L'4' ? "ja" : "en"));
    EXPECT_EQ(version_text(info, language.block, L"FileDescription"),
              language.description);
    EXPECT_EQ(version_text(info, language.block, L"FileVersion"), version);
    EXPECT_EQ(version_text(info, language.block, L"ProductVersion"), version);
    EXPECT_EQ(version_text(info, language.block, L"ProductName"), L"zq-register");
    EXPECT_EQ(version_text(info, language.block, L"CompanyName"),
              L"zq-register developers");
    EXPECT_EQ(version_text(info, language.block, L"OriginalFilename"),
              L"zq-register.exe");
    // Windows takes a 32-bit program without an execution level whose
    // version texts name one of these words for an installer, and asks for
    // administrator rights before it starts.
    for (const wchar_t *key : {L"FileDescription", L"ProductName", L"CompanyName",
                               L"InternalName", L"OriginalFilename"}) {
      std::wstring text = version_text(info, language.block, key);
      CharLowerW(text.data());
      for (const wchar_t *word : {L"setup", L"install", L"update", L"patch"})
        EXPECT_EQ(text.find(word), std::wstring::npos)
            << "installer word in " << (int)*key;
    }
  }
}

// The manifest that the loader found: the dependency on common controls 6
// is active in the process's activation context, and the process is DPI
// aware (per monitor, or system-aware where the system knows no more).
TEST(ProgramIdentity, ManifestBringsCommonControlsSixAndDpiAwareness) {
  HRSRC manifest = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  std::string text((const char *)LockResource(LoadResource(nullptr, manifest)),
                   SizeofResource(nullptr, manifest));
  // Its elements, without the comments that explain them.
  for (size_t start; (start = text.find("<!--")) != std::string::npos;)
    text.erase(start, text.find("-->", start) + 3 - start);
  // No execution level: the 32-bit program keeps file virtualisation.
  EXPECT_EQ(text.find("requestedExecutionLevel"), std::string::npos);
  EXPECT_EQ(text.find("trustInfo"), std::string::npos);
  for (const char *os : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                         "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
    EXPECT_NE(text.find(os), std::string::npos) << os;

  // The process's activation context sends the dialog's buttons and edits
  // to the classes of common controls 6.
  ACTCTX_SECTION_KEYED_DATA found = {};
  found.cbSize = sizeof(found);
  EXPECT_TRUE(FindActCtxSectionStringW(
      0, nullptr, ACTIVATION_CONTEXT_SECTION_WINDOW_CLASS_REDIRECTION, L"Button",
      &found));
  EXPECT_TRUE(FindActCtxSectionStringW(
      0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll", &found));
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  WCHAR path[MAX_PATH] = L"";
  GetModuleFileNameW(comctl, path, MAX_PATH);
  std::wstring loaded(path);
  CharLowerW(loaded.data());
  EXPECT_NE(loaded.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6."),
            std::wstring::npos)
      << std::string(loaded.begin(), loaded.end());

  EXPECT_TRUE(IsProcessDPIAware());
  // Where the system knows per-monitor awareness (Windows 10 and Wine), the
  // thread has it: 2 is DPI_AWARENESS_PER_MONITOR_AWARE.
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  typedef HANDLE(WINAPI * GetContext)(void);
  typedef int(WINAPI * GetAwareness)(HANDLE);
  GetContext get_context =
      (GetContext)(void *)GetProcAddress(user32, "GetThreadDpiAwarenessContext");
  GetAwareness get_awareness =
      (GetAwareness)(void *)GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext");
  if (get_context && get_awareness) {
    EXPECT_EQ(get_awareness(get_context()), 2);
  }
}

} // namespace
