// The window's working folder when started from its Start-menu entry: the
// user's own Documents folder, found where it really is (folder
// redirection and OneDrive's folder move put it elsewhere than
// %USERPROFILE%\Documents), so that "zp1.bmp" lands where the user can
// find and write it.
#pragma once

namespace app {

// The command-line argument of the Start-menu entry that asks for it.
inline constexpr wchar_t kInDocumentsArgument[] = L"--in-documents";

// Makes the Documents folder the working directory; false, and the working
// directory left as it was, when the folder cannot be found or entered.
bool workInDocumentsFolder();

}  // namespace app
