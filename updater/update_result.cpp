/*
 * Turns result codes into the texts shown to the user, and the errno of a failed write into one of
 * those codes.
 */
#include "updater/update_result.h"

#include <cerrno>

namespace kvs::updater {

namespace {

// Indexed by the code itself, so the order must follow UpdateResult. A new code needs its text at
// the same position; a text left out at the end would be a null pointer.
const char* const kTexts[kUpdResultCount] = {
    "ファイルは正常に更新されました。",
    "更新作業が中断されました。",
    "予期せぬエラーが発生。更新ファイルが壊れているか、\r\nディスク容量が十分でない可能性があります。",
    "メモリが足りません。",
    "翠嶺将棋アプリケーションが見つかりません。\r\n手動でインストール先を指定してください",
    "OSのバージョンが不明です。",
    "定跡データ間のバージョンに不整合が発見されました。\r\n全ての定跡データのバージョンを1.00とみなしますが、\r\nアップデート中に警告メッセージが表示される可能性があります。",
    "データファイルが見つからないか壊れています。",
    "データファイルのコピーに失敗しました。",
    "カレントフォルダの変更に失敗しました。",
    "データファイルの展開に失敗しました。",
    "データファイルが壊れているようです。(症状１)",
    "データファイルが壊れているか、\r\n既にアップデート済のようです。",
    "アップデートは行われませんでした",
    "ファイルの後始末に失敗しました。\r\n(アップデートには成功しています。)",
    "Sound.dllが見つかりません。音声ファイルは展開されません。",
    "ファイルへのアクセスに失敗しました。アクセス権限がありません。必ず、翠嶺将棋をインストールしたユーザか管理者の権限で実行してください。",
};

}  // namespace

const char* UpdateResultText(int code) {
  if (code < 0 || code >= kUpdResultCount) return "";
  return kTexts[code];
}

int WriteErrorResult(int error_number) {
  return (error_number == ENOSPC || error_number == EDQUOT) ? kUpdUnexpected : kUpdAccessDenied;
}

}  // namespace kvs::updater
