// The installer configuration reader.  It reads the UTF-16 XML configuration
// into an InstallConfiguration.  Configuration errors are thrown as their
// message texts (std::u16string); failures without a message of their own
// throw SetupFailure.
#pragma once
#include <cstdint>
#include <string>

#include "installconfig.h"
#include "resources.h"
#include "xmlreader.h"

// A reference configuration may name a file that is itself a reference
// configuration; chains longer than this fail, so that a file that refers to
// itself cannot recurse without end.
constexpr int kMaxReferenceDepth = 8;

// Reads one configuration document from a file, with the program's parse
// options, and hands its root to ParseConfigurations.
void ParseConfigurationFile(const std::u16string &path, InstallConfiguration &configuration);
// The same from the resource RES_CONFIGURATION of type CUSTOM: UTF-16
// little-endian text after its first two bytes (the byte-order mark).
void LoadResourceConfiguration(ResourceReader &module, InstallConfiguration &configuration);

// Chooses the root's first "configuration" whose language filter passes and
// reads it as an install or a reference configuration.
void ParseConfigurations(const XmlNode &root, InstallConfiguration &configuration);
void ParseInstallConfiguration(const XmlNode &element, InstallConfiguration &configuration);
// Runs the download dialog of the configuration, then reads the file its
// "configfile" names into the same configuration.
void ParseReferenceConfiguration(const XmlNode &element, InstallConfiguration &configuration);
void ParseDownloadDialog(const XmlNode &element, DownloadDialogConfiguration &dialog);

// A comma-separated list of decimal language identifiers, each optionally
// negated by a leading "!"; passes when any piece matches the running
// system's language.  An empty filter passes without asking for it.
bool MatchLcidFilter(const std::u16string &filter);
// lower < id < upper, with the bounds -10000 and 10000 for empty texts.
bool MatchOSFilter(int32_t id, const std::u16string &lower, const std::u16string &upper);
// Replaces "#APPPATH", "#SYSTEMPATH", "#WINDOWSPATH" and "#TEMPPATH" (in that
// order, exact case) by their folders; only the temp folder keeps its
// trailing separator.
std::u16string ExpandPathMacros(const std::u16string &text);
// The same in a command line: every argument that holds a macro is expanded
// and written again in the quoted form the command-line rules read back
// exactly, so a folder with blanks or quotes stays one argument.  Other
// arguments keep their text.
std::u16string ExpandPathMacrosInCommandLine(const std::u16string &text);
// True only for "true", in any mix of upper and lower case.
bool ParseBool(const std::u16string &text);

// A digest attribute (sha256) read: empty stays empty; 64 hexadecimal
// digits in any case give the same in lower case; anything else throws the
// configuration error that names it.
std::u16string ReadDigestAttribute(const std::u16string &text);
