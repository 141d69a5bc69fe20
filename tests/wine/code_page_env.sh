# A double-byte ANSI code page for Windows programs under Wine. Wine takes a program's code page
# from the locale of the Unix process that starts it, so a Japanese locale gives Shift-JIS (932);
# the locale is built into the test's own folder (localedef, from Debian's locales package), so
# that nothing of the system changes. Source after wine_env.sh, then:
#   japanese_locale || fail; in_japanese wine_run PROGRAM ...

JAPANESE_LOCALE_DIR=

# Builds the locale once per prefix; fails when localedef cannot.
japanese_locale() {
  JAPANESE_LOCALE_DIR=$WINE_TMP/locale
  [[ -d $JAPANESE_LOCALE_DIR/ja_JP.UTF-8 ]] && return 0
  mkdir -p "$JAPANESE_LOCALE_DIR" &&
    localedef -i ja_JP -f UTF-8 "$JAPANESE_LOCALE_DIR/ja_JP.UTF-8" >/dev/null 2>&1
  [[ -d $JAPANESE_LOCALE_DIR/ja_JP.UTF-8 ]]
}

# Runs a command whose Windows programs then have the Japanese system's code page.
in_japanese() { LOCPATH=$JAPANESE_LOCALE_DIR LC_ALL=ja_JP.UTF-8 "$@"; }
