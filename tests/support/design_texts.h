// The texts of the program's resources as the design gives them, written
// out here on their own (UTF-8) so that the tests of both platforms can hold
// the compiled resources to them byte for byte in code page 932.
#pragma once

#include "res/ranking_host.h"

#include <string>
#include <vector>

struct DesignString {
  unsigned id;
  std::string text; // UTF-8
  size_t bytes;     // in code page 932
};

struct DesignControlText {
  int id;
  std::string text; // UTF-8
};

inline const std::string DESIGN_HOST = RANKING_HOST_TEXT;
inline const std::string DESIGN_PAGE = "http://" + DESIGN_HOST + "/score/";
inline const std::string DESIGN_CAPTION = "ZQ InternetRanking登録";
inline const std::string DESIGN_FONT_FACE = "ＭＳ Ｐゴシック";

// The string table, every entry the program loads and no other.
inline const std::vector<DesignString> DESIGN_STRING_TABLE = {
    {1100, "ZQ InternetRanking登録", 22},
    {1105,
     "通信中 : "
     "記録の照合と送信を行っています。\nしばらくお待ち下さい。回線状況によっては時間が\n"
     "かかることがあります。\n",
     112},
    {1120,
     "あらかじめインターネットに接続しておいて下さい。\n名前を入力し、送信をクリックする"
     "と登録を"
     "開始します。\n結果はいつでも次の URL で確認することができます。\n" +
         DESIGN_PAGE + "\n",
     167 + DESIGN_HOST.size()},
    {1121, "通信中 : 現在登録受け付けの確認を行っています。\nしばらくお待ち下さい。", 70},
    {1122,
     "通信エラーが発生しました。登録ができませんでした。\nインターネットに正しく接続され"
     "ているか"
     "確認して下さい。\nもしくは URL " +
         DESIGN_PAGE + " で現在\n記録登録の受け付けを行っているか調べて下さい。      \n",
     194 + DESIGN_HOST.size()},
    {1123,
     "通信中 : "
     "タイムアタック記録の照合と送信を行ってい\nます。しばらくお待ち下さい。回線状況に"
     "よっては時間\nがかかることがあります。\n",
     126},
    {1124, "通信完了", 8},
    {1131, "完了", 4},
};

// The controls of dialog template 102 in template order, with their texts.
inline const std::vector<DesignControlText> DESIGN_DIALOG_TEXTS = {
    {1, "送信"},
    {2, "ｷｬﾝｾﾙ"},
    {-1, "★☆ ミルカダ InternetRanking ☆★"},
    {-1, "VelmoProject1998"},
    {1000, ""},
    {1021, ""},
    {1001, "登録名"},
    {1020, "コメント"},
    {1003, ""},
    {1004, "登録は終了しました。現在の記録は次の URL で見るこ\nとが出来ます。\n" +
               DESIGN_PAGE + "\n"},
    {1008, "登録する記録データがありませんでした。現在の記録は\n次の URL "
           "で見ることが出来ます。\n" +
               DESIGN_PAGE + "\n"},
};
