// Downloads a page starts (an anchor with a download attribute): saved into
// the user's download folder under the page's suggested name, made safe and
// short enough for the file system, and never over an existing file. WebKit
// writes into an unfinished file that we made; only a complete file takes
// the final name. A save that fails is told to the user in a dialog over the
// window, and in one line on stderr. Main thread.
#include <glib/gstdio.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/shell/backend.h"
#include "host/shell/download_file.h"
#include "host/shell/download_name.h"
#include "host/shell/user_dirs.h"

namespace qw::shell {
namespace {

// Set on a download once its end has been dealt with: "finished" follows
// "failed", and our own cancel is followed by "failed".
constexpr const char* kReported = "qw-download-reported";
// The download's PartFile, freed with the download.
constexpr const char* kPart = "qw-download-part";

// The XDG_DOWNLOAD_DIR entry of user-dirs.dirs, by the file's own quoting:
// GLib's g_get_user_special_dir keeps a backslash before a quote.
std::filesystem::path userDownloadFolder() {
  const std::filesystem::path file = std::filesystem::path(g_get_user_config_dir()) / "user-dirs.dirs";
  char* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file.c_str(), &raw, &length, nullptr))
    return downloadFolder(std::nullopt, g_get_home_dir());
  const GCharPtr text(raw);
  return downloadFolder(std::string_view(text.get(), length), g_get_home_dir());
}

// The longest file name the folder's file system takes, in bytes.
std::size_t nameMax(const std::filesystem::path& folder) {
  const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return max > 0 ? static_cast<std::size_t>(max) : NAME_MAX;
}

// What went wrong, for the user: the page's language, with the system's own
// words beside it for the common causes.
std::string reasonForUser(int code) {
  const char* plain = nullptr;
  switch (code) {
    case kPartReplaced:
      return "保存期间，未完成的文件被另一个文件替换了";
    case ENOSPC:
      plain = "磁盘空间不足";
      break;
    case EDQUOT:
      plain = "超出了磁盘配额";
      break;
    case ENOTDIR:
      plain = "路径中有一项不是文件夹";
      break;
    case EACCES:
    case EPERM:
      plain = "没有写入权限";
      break;
    case EROFS:
      plain = "该文件系统是只读的";
      break;
    case ENOENT:
      plain = "文件夹不存在";
      break;
    case EIO:
      plain = "读写设备时出错";
      break;
    case EFBIG:
      plain = "文件太大";
      break;
    case ENAMETOOLONG:
      plain = "路径太长";
      break;
    case ELOOP:
      plain = "路径中的符号链接过多";
      break;
    default:
      return g_strerror(code);
  }
  return std::string(plain) + "（" + g_strerror(code) + "）";
}

// Stderr and the test hook keep the system's words; the user reads them in
// the dialog.
std::string reasonForLog(int code) {
  return code == kPartReplaced ? "the unfinished file was replaced" : g_strerror(code);
}

struct SaveFailure {
  std::string file;              // the name it was to take
  std::filesystem::path folder;  // where
  std::string reason;            // for the user
  std::string line;              // for stderr
};

// Every GtkLabel text below `widget`, in order.
void collectTexts(GtkWidget* widget, std::vector<std::string>& texts) {
  if (GTK_IS_LABEL(widget)) {
    const char* text = gtk_label_get_text(GTK_LABEL(widget));
    if (text && *text) texts.emplace_back(text);
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child))
    collectTexts(child, texts);
}

void onDialogMapped(GtkWidget* dialog, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!shell.hooks || !shell.hooks->dialogShown) return;
  std::vector<std::string> texts;
  if (const char* title = gtk_window_get_title(GTK_WINDOW(dialog))) texts.emplace_back(title);
  collectTexts(dialog, texts);
  shell.hooks->dialogShown(texts);
}

void onDialogResponse(GtkDialog* dialog, int, gpointer) { gtk_window_destroy(GTK_WINDOW(dialog)); }

// A modal dialog of ours over the window: a desktop program's stderr is seen
// by no one, and the page cannot learn how its download ended. GTK 4.8 has
// no GtkAlertDialog yet (4.10).
void tellUser(Shell& shell, const SaveFailure& failure) {
  if (!shell.window) return;
  const std::string primary = "无法保存「" + failure.file + "」";
  const std::string secondary = "文件夹：" + failure.folder.string() + "\n原因：" + failure.reason +
                                "\n\n文件没有保存。请解决问题后重新添加文件并合并。";
  GtkWidget* dialog = gtk_message_dialog_new(
      shell.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", primary.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "保存失败");
  // GTK_BUTTONS_OK would label it in the system's language.
  gtk_dialog_add_button(GTK_DIALOG(dialog), "确定", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(onDialogResponse), nullptr);
  g_signal_connect(dialog, "map", G_CALLBACK(onDialogMapped), &shell);
  gtk_window_present(GTK_WINDOW(dialog));
}

void reportFailure(Shell& shell, const SaveFailure& failure) {
  std::fputs(("download failed: " + failure.line + "\n").c_str(), stderr);
  if (shell.hooks && shell.hooks->downloadFailed) shell.hooks->downloadFailed(failure.line);
  tellUser(shell, failure);
}

// Ends a download we refuse before WebKit writes anything; the cancel's own
// "failed" stays quiet.
void refuse(Shell& shell, WebKitDownload* download, const SaveFailure& failure) {
  g_object_set_data(G_OBJECT(download), kReported, GINT_TO_POINTER(1));
  reportFailure(shell, failure);
  webkit_download_cancel(download);
}

gboolean onDecideDestination(WebKitDownload* download, const char* suggested, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const std::filesystem::path folder = userDownloadFolder();
  const std::string safe = safeDownloadName(suggested ? suggested : "");
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
    const int code = errno;
    refuse(shell, download,
           {safe, folder, reasonForUser(code),
            "cannot create the download folder " + folder.string() + ": " + reasonForLog(code)});
    return TRUE;
  }
  const std::size_t max = nameMax(folder);
  const std::string name = numberedDownloadName(safe, 0, max);
  auto part = PartFile::create(folder, name, max);
  if (!part) {
    refuse(shell, download,
           {name, folder, reasonForUser(part.error()),
            "cannot create a file in " + folder.string() + ": " + reasonForLog(part.error())});
    return TRUE;
  }
  const std::string partPath = part.value().path().string();
  if (shell.hooks && shell.hooks->downloadNamed) shell.hooks->downloadNamed(part.value().wanted().string());
  g_object_set_data_full(G_OBJECT(download), kPart, new PartFile(std::move(part).value()),
                         [](gpointer p) { delete static_cast<PartFile*>(p); });
  // FALSE: WebKit 2.50 then opens the existing file we made and truncates it
  // in place. TRUE would make it delete ours and create a new file at the
  // name, following a link planted there; claim() would refuse that file.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, partPath.c_str());
  return TRUE;
}

PartFile* partOf(WebKitDownload* download) {
  return static_cast<PartFile*>(g_object_get_data(G_OBJECT(download), kPart));
}

void onFailed(WebKitDownload* download, GError* error, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (g_object_get_data(G_OBJECT(download), kReported)) return;
  g_object_set_data(G_OBJECT(download), kReported, GINT_TO_POINTER(1));
  const std::string webkitSays = error ? error->message : "unknown error";
  PartFile* part = partOf(download);
  if (!part) {
    // Failed before a destination was decided: nothing of ours to remove.
    WebKitURIRequest* request = webkit_download_get_request(download);
    const std::string what = request ? webkit_uri_request_get_uri(request) : "download";
    reportFailure(shell, {"下载的文件", userDownloadFolder(), "下载没有完成（" + webkitSays + "）",
                          what + ": " + webkitSays});
    return;
  }
  // WebKit reports any failed write as "Load request cancelled" and removes
  // the file: ask the file system itself what writing the rest gets now.
  std::uint64_t missing = 1;
  if (WebKitURIResponse* response = webkit_download_get_response(download)) {
    const std::uint64_t total = webkit_uri_response_get_content_length(response);
    const std::uint64_t received = webkit_download_get_received_data_length(download);
    if (total > received) missing = total - received;
  }
  const int code = part->writeError(missing);
  const std::filesystem::path wanted = part->wanted();
  part->discard();
  reportFailure(shell, {wanted.filename().string(), wanted.parent_path(),
                        code ? reasonForUser(code) : "下载没有完成（" + webkitSays + "）",
                        wanted.string() + ": " + (code ? reasonForLog(code) : webkitSays)});
}

void onFinished(WebKitDownload* download, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (g_object_get_data(G_OBJECT(download), kReported)) return;  // it failed: dealt with already
  g_object_set_data(G_OBJECT(download), kReported, GINT_TO_POINTER(1));
  PartFile* part = partOf(download);
  if (!part) return;
  const std::filesystem::path wanted = part->wanted();
  auto saved = part->claim();
  if (!saved) {
    part->discard();
    reportFailure(shell, {wanted.filename().string(), wanted.parent_path(), reasonForUser(saved.error()),
                          "cannot give " + wanted.string() + " its name: " + reasonForLog(saved.error())});
    return;
  }
  if (shell.hooks && shell.hooks->downloadFinished) shell.hooks->downloadFinished(saved.value().string());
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
