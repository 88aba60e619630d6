// Downloads a page starts (an anchor with a download attribute): saved into
// the user's download folder under the page's suggested name, made safe and
// short enough for the file system, and never over an existing file. A
// failure is one line on stderr. Main thread.
#include <glib/gstdio.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/shell/backend.h"
#include "host/shell/download_name.h"

namespace qw::shell {
namespace {

// Set on a download once its failure has been reported; "finished" follows
// "failed", and our own cancel is followed by "failed".
constexpr const char* kReported = "qw-download-reported";

std::filesystem::path downloadFolder() {
  if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); xdg && *xdg) return xdg;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// The longest file name the folder's file system takes, in bytes.
std::size_t nameMax(const std::filesystem::path& folder) {
  const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return max > 0 ? static_cast<std::size_t>(max) : NAME_MAX;
}

bool pathExists(const std::filesystem::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;  // a dangling link still takes the name
}

void reportFailure(Shell& shell, const std::string& line) {
  std::fputs(("download failed: " + line + "\n").c_str(), stderr);
  if (shell.hooks && shell.hooks->downloadFailed) shell.hooks->downloadFailed(line);
}

gboolean onDecideDestination(WebKitDownload* download, const char* suggested, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const std::filesystem::path folder = downloadFolder();
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
    reportFailure(shell, "cannot create the download folder " + folder.string() + ": " + g_strerror(errno));
    // Reported once: the cancellation's own "failed" stays quiet.
    g_object_set_data(G_OBJECT(download), kReported, GINT_TO_POINTER(1));
    webkit_download_cancel(download);
    return TRUE;
  }
  const std::filesystem::path target =
      freeDownloadPath(folder, safeDownloadName(suggested ? suggested : ""), nameMax(folder), pathExists);
  // If a file appears at the chosen name meanwhile, WebKit fails the download
  // rather than overwriting it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, target.c_str());
  return TRUE;
}

void onFailed(WebKitDownload* download, GError* error, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (g_object_get_data(G_OBJECT(download), kReported)) return;
  g_object_set_data(G_OBJECT(download), kReported, GINT_TO_POINTER(1));
  const char* dest = webkit_download_get_destination(download);
  WebKitURIRequest* request = webkit_download_get_request(download);
  std::string what = dest ? dest : (request ? webkit_uri_request_get_uri(request) : "download");
  reportFailure(shell, what + ": " + (error ? error->message : "unknown error"));
}

void onFinished(WebKitDownload* download, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (g_object_get_data(G_OBJECT(download), kReported)) return;  // it failed: reported already
  const char* dest = webkit_download_get_destination(download);
  if (shell.hooks && shell.hooks->downloadFinished) shell.hooks->downloadFinished(dest ? dest : "");
}

void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), data);
  g_signal_connect(download, "failed", G_CALLBACK(onFailed), data);
  g_signal_connect(download, "finished", G_CALLBACK(onFinished), data);
}

}  // namespace

void watchDownloads(Shell& shell, WebKitNetworkSession* session) {
  g_signal_connect(session, "download-started", G_CALLBACK(onDownloadStarted), &shell);
}

}  // namespace qw::shell
