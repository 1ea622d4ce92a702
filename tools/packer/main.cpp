// veltor_packer: makes zip (".vkpkg") and packed (".vkpkgz") packages from a folder.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "package_check.h"
#include "package_folder.h"
#include "packed_package_writer.h"
#include "storage/package_passwords.h"
#include "zip_package_writer.h"
#include "zstd_file.h"

namespace {

namespace packer = com::quandrel::veltor::packer;
namespace util = com::quandrel::veltor::util;

constexpr char kUsage[] =
    "Usage: veltor_packer [options] <folder> <output>\n"
    "\n"
    "Packs every file below <folder> into one package file, entries named by their path\n"
    "relative to <folder> with \"/\" between folders.\n"
    "\n"
    "Options:\n"
    "  --format zip|packed      zip package or packed package; by default packed when <output>\n"
    "                           ends in \".vkpkgz\", zip otherwise\n"
    "  --password TEXT          encrypt every zip entry (WinZip AES-256) with TEXT\n"
    "  --framework-version V    ... with the password of the framework package of version V\n"
    "  --app-id ID              ... with the password of the packages of applet ID\n"
    "  --offline-base           ... with the password of offline base-library archives\n"
    "  --offline-applet ID      ... with the password of applet ID's offline archives\n"
    "  --zstd                   compress the finished package with zstd (\".vkpkg.z\" offline\n"
    "                           files and package downloads)\n"
    "  --help                   show this text\n"
    "\n"
    "Without a password option a zip package is written unencrypted. Packed packages carry no\n"
    "password.\n"
    "\n"
    "<folder> must hold at least one file. A folder with app.json is an applet's package:\n"
    "app.json must be a JSON object whose \"pages\" lists page paths without suffix, each page\n"
    "is <page>.html, and service.html is the service page. With __subPackageConfig.json\n"
    "beside app.json it is the main package of an applet with sub-packages: the service's\n"
    "entry script is pageframe.js (or common.app.js), and a page whose first folder the\n"
    "package lacks belongs to the sub-package of that name. Other folders (sub-packages,\n"
    "web-page applets, the base library) are packed as they are.\n"
    "\n"
    "Exit status 0 on success, 1 on a failure, 2 on a usage error.\n";

// What the command line asked for. Once ParseArguments returns -1, format is "zip" or "packed" and
// folder and output are the two positional arguments.
struct Options {
  std::string format;
  // Empty means no encryption. The password options share this one field, so the last of them on
  // the command line wins; the packed writer does not receive it.
  std::string password;
  bool zstd = false;
  std::string folder;
  std::string output;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "veltor_packer: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

// Fills options from argv; returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options* options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as an option's value and moves i past it. It accepts whatever stands
    // there: in "--password --zstd" the text "--zstd" becomes the password.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--format") {
      if (!value(&options->format)) return UsageError("--format needs a value");
    } else if (arg == "--password") {
      if (!value(&options->password)) return UsageError("--password needs a value");
    } else if (arg == "--framework-version" || arg == "--app-id") {
      if (!value(&text)) return UsageError(arg + " needs a value");
      options->password = util::ZipPackagePassword(text);
    } else if (arg == "--offline-base") {
      options->password = util::OfflineBaseLibraryPassword();
    } else if (arg == "--offline-applet") {
      if (!value(&text)) return UsageError("--offline-applet needs a value");
      options->password = util::OfflineAppletPassword(text);
    } else if (arg == "--zstd") {
      options->zstd = true;
    } else if (arg.rfind("--", 0) == 0) {
      return UsageError("unknown option " + arg);
    } else {
      // An argument such as "-x" also lands here, since the tests above look only for "-h" and the
      // "--" prefix.
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return UsageError("expected <folder> and <output>");
  options->folder = positional[0];
  options->output = positional[1];
  if (options->format.empty()) {
    const std::string& out = options->output;
    // The size test keeps size() - 7 from wrapping on short names. "a.vkpkgz" has 8 characters, so
    // the comparison starts at 1 and matches; "a.vkpkg" does not match and gives zip.
    const bool packed = out.size() >= 7 && out.compare(out.size() - 7, 7, ".vkpkgz") == 0;
    options->format = packed ? "packed" : "zip";
  }
  if (options->format != "zip" && options->format != "packed") {
    return UsageError("unknown format " + options->format);
  }
  return -1;
}

// The output's folder must be there: the packer makes no folders.
bool OutputFolderExists(const std::string& output, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path parent = fs::path(output).parent_path();
  std::error_code code;
  // A bare file name such as "out.vkpkg" has an empty parent and means the current folder, which
  // is taken as present. The error_code overload turns a failed lookup into false instead of an
  // exception.
  if (parent.empty() || fs::is_directory(parent, code)) return true;
  *error = "cannot write " + output + ": no folder " + parent.string();
  return false;
}

// Works in one step, or in two with --zstd: the plain package goes to an intermediate file, which
// is compressed into the output and then removed. For "base.vkpkg.z" the intermediate file is
// "base.vkpkg.z.uncompressed" in the same folder.
bool Write(const Options& options, const std::vector<packer::PackageFile>& files, std::string* error) {
  const std::string target = options.zstd ? options.output + ".uncompressed" : options.output;
  const bool written = options.format == "packed"
                           ? packer::WritePackedPackage(files, target, error)
                           : packer::WriteZipPackage(files, target, options.password, error);
  // Without zstd the target already is the output. After a failed write there is nothing to
  // compress, and Pack removes the remains.
  if (!written || !options.zstd) return written;
  const bool compressed = packer::CompressFileZstd(target, options.output, error);
  std::error_code ignored;
  // Runs whether or not compression worked; a failed removal does not change the result.
  std::filesystem::remove(target, ignored);
  return compressed;
}

// Lists, checks, then writes. The checks come before Write opens a file, so a bad folder or a
// missing output folder leaves an existing package at the output path untouched.
bool Pack(const Options& options, std::string* error) {
  std::vector<packer::PackageFile> files;
  if (!packer::ListPackageFiles(options.folder, &files, error)) return false;
  // The check's messages name entries relative to the folder, so the folder is put in front of
  // them.
  if (!packer::CheckPackageFiles(files, error)) {
    *error = options.folder + ": " + *error;
    return false;
  }
  if (!OutputFolderExists(options.output, error)) return false;
  if (Write(options, files, error)) return true;
  // No half-written package stays behind.
  std::error_code ignored;
  // Reached only after Write has failed; it removes whatever has the output's name, an earlier
  // package included.
  std::filesystem::remove(options.output, ignored);
  std::filesystem::remove(options.output + ".uncompressed", ignored);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int status = ParseArguments(argc, argv, &options);
  // 0 after --help and 2 after a usage error both end the program here; only -1 goes on to pack.
  if (status >= 0) return status;
  std::string error;
  if (!Pack(options, &error)) {
    std::fprintf(stderr, "veltor_packer: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
