#pragma once
// The user's manual (readme.htm) and the links into it that findings carry:
// the language server's codeDescription and the helpUri of a SARIF log's
// rules. A program finds its manual once, when it starts, and hands the
// manual's URI to the renderers; an empty URI means no links.
#include <string>
#include <string_view>
#include <vector>

// The folder of the running program, with links resolved (an installed
// program is called through a link in bin/ to the program folder); empty
// when the system does not say.
std::string ProgramFolder();

// The file:// URI of the first "readme.htm" in the folders that exists;
// empty when none does. A program passes the folder it lies in first (the
// installed manual lies beside the installed programs, the build copies it
// beside the built ones), then the source tree it was built from.
std::string FindManual(const std::vector<std::string>& folders);

// A manual as a user names it: a URI is kept (without its fragment), an
// absolute path becomes a file:// URI, anything else (a relative path, an
// empty text) gives "".
std::string ManualUri(std::string_view given);

// The link to the manual's part on a warning, "<manual>#w-<option>"; empty
// without a manual or an option.
std::string ManualLink(std::string_view manual, std::string_view option);
