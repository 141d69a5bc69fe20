// winctl: drives another program's windows from a test script, as a person would with the
// mouse and keyboard: find a window, read what it shows, type into a box, press a button, drop
// files on it (through the drop hook of a test build). Runs under the same Wine prefix as the
// program it drives. Texts in and out are UTF-8; window handles are printed and read in hex.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// commctrl.h, objidl.h and shlobj.h need the types windows.h defines.
#include <commctrl.h>
#include <objidl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

// How long a cross-process message may take before the target counts as hung.
constexpr UINT kSendTimeoutMs = 5000;
constexpr DWORD kPollMs = 100;
constexpr double kDefaultWaitSeconds = 30;
// Enough for any caption, control text or path the tests show.
constexpr int kTextChars = 4096;
// The tag that figmerg-test.exe's drop hook answers in WM_COPYDATA ("DROP").
constexpr ULONG_PTR kDropTag = 0x44524F50;
// A message box's icon control.
constexpr int kMessageBoxIconId = 0x440;

static std::string Utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
  s.resize(static_cast<size_t>(n - 1));
  return s;
}

static void Out(const std::string& s) {
  fwrite(s.data(), 1, s.size(), stdout);
}

static std::string Hex(HWND h) {
  char b[32];
  snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(h)));
  return b;
}

static HWND ParseHwnd(const wchar_t* s) {
  return reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(s, nullptr, 0)));
}

// WM_GETTEXT, unlike GetWindowText, reads an edit control of another process too.
static std::string TextOf(HWND h) {
  wchar_t buf[kTextChars] = L"";
  DWORD_PTR got = 0;
  SendMessageTimeoutW(h, WM_GETTEXT, kTextChars, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG,
                      kSendTimeoutMs, &got);
  buf[kTextChars - 1] = 0;
  return Utf8(buf);
}

static std::string ClassOf(HWND h) {
  wchar_t buf[256] = L"";
  GetClassNameW(h, buf, 256);
  return Utf8(buf);
}

static int Fail(const char* what) {
  fprintf(stderr, "winctl: %s\n", what);
  return 1;
}

// Quotes a text on one line so that a script can split the line on its first fields.
static std::string Quoted(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '\n')
      q += "\\n";
    else if (c == '\r')
      q += "\\r";
    else if (c == '\t')
      q += "\\t";
    else
      q += c;
  }
  return q + "\"";
}

struct Search {
  enum { kCaption, kCaptionOrCut, kOwner } by;
  std::wstring caption;
  HWND owner;
  HWND found;
};

// Whether shown is want cut to fit a screen: a start of it, "...", and an end of it, with
// something left out between.
static bool CutFrom(const std::wstring& want, const std::wstring& shown) {
  const size_t dots = shown.find(L"...");
  if (dots == std::wstring::npos) return false;
  const std::wstring start = shown.substr(0, dots), end = shown.substr(dots + 3);
  return start.size() + end.size() < want.size() && want.compare(0, start.size(), start) == 0 &&
         want.compare(want.size() - end.size(), end.size(), end) == 0;
}

static BOOL CALLBACK Match(HWND h, LPARAM p) {
  Search* s = reinterpret_cast<Search*>(p);
  if (!IsWindowVisible(h)) return TRUE;
  bool hit;
  if (s->by == Search::kOwner) {
    hit = GetWindow(h, GW_OWNER) == s->owner;
  } else {
    wchar_t buf[kTextChars] = L"";
    GetWindowTextW(h, buf, kTextChars);
    hit = s->caption == buf || (s->by == Search::kCaptionOrCut && CutFrom(s->caption, buf));
  }
  if (!hit) return TRUE;
  s->found = h;
  return FALSE;
}

static double Seconds(int argc, wchar_t** argv, int i) {
  return i < argc ? wcstod(argv[i], nullptr) : kDefaultWaitSeconds;
}

// Polls rather than hooks: the windows belong to another process, and a test has time.
static int WaitFor(Search& s, double seconds) {
  DWORD end = GetTickCount() + static_cast<DWORD>(seconds * 1000);
  for (;;) {
    s.found = nullptr;
    EnumWindows(Match, reinterpret_cast<LPARAM>(&s));
    if (s.found) {
      Out(Hex(s.found) + "\n");
      return 0;
    }
    if (static_cast<LONG>(GetTickCount() - end) >= 0) return Fail("timed out waiting for window");
    Sleep(kPollMs);
  }
}

static int WaitGone(HWND h, double seconds) {
  DWORD end = GetTickCount() + static_cast<DWORD>(seconds * 1000);
  while (IsWindow(h) && IsWindowVisible(h)) {
    if (static_cast<LONG>(GetTickCount() - end) >= 0) return Fail("window is still there");
    Sleep(kPollMs);
  }
  return 0;
}

static BOOL CALLBACK ListOne(HWND h, LPARAM) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  char head[96];
  snprintf(head, sizeof head, " %lu %s ", static_cast<unsigned long>(pid),
           IsWindowVisible(h) ? "visible" : "hidden");
  Out(Hex(h) + head + ClassOf(h) + " " + Quoted(TextOf(h)) + "\n");
  return TRUE;
}

static BOOL CALLBACK ShowChild(HWND h, LPARAM) {
  char head[64];
  snprintf(head, sizeof head, "0x%x ", static_cast<unsigned>(GetDlgCtrlID(h)));
  Out(head + ClassOf(h) + (IsWindowVisible(h) ? " visible " : " hidden ") + Quoted(TextOf(h)) +
      "\n");
  return TRUE;
}

// One visible child's place in its parent's client area and what its text needs there, in the
// font the system gives message text (the one the program's panel uses): "id class left top
// right bottom text-width line-height".
static BOOL CALLBACK LayOutChild(HWND h, LPARAM font) {
  if (!IsWindowVisible(h)) return TRUE;
  RECT r;
  GetWindowRect(h, &r);
  MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
  wchar_t text[kTextChars] = L"";
  SendMessageTimeoutW(h, WM_GETTEXT, kTextChars, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      kSendTimeoutMs, nullptr);
  text[kTextChars - 1] = 0;
  HDC dc = GetDC(nullptr);
  HGDIOBJ before = SelectObject(dc, reinterpret_cast<HFONT>(font));
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc, &metrics);
  RECT need = {0, 0, 0, 0};
  // As a button draws its label: one line, & marking the underlined letter.
  DrawTextW(dc, text, -1, &need, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, before);
  ReleaseDC(nullptr, dc);
  char line[160];
  snprintf(line, sizeof line, "0x%x %s %ld %ld %ld %ld %ld %ld\n",
           static_cast<unsigned>(GetDlgCtrlID(h)), ClassOf(h).c_str(), r.left, r.top, r.right,
           r.bottom, need.right, static_cast<long>(metrics.tmHeight));
  Out(line);
  return TRUE;
}

static int Layout(HWND wn) {
  RECT client;
  GetClientRect(wn, &client);
  char head[64];
  snprintf(head, sizeof head, "client %ld %ld\n", client.right, client.bottom);
  Out(head);
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
  EnumChildWindows(wn, LayOutChild, reinterpret_cast<LPARAM>(font));
  DeleteObject(font);
  return 0;
}

// Keeps the first progress bar met; its class may carry a version before its name.
static BOOL CALLBACK FindProgressBar(HWND h, LPARAM p) {
  const std::string cls = ClassOf(h);
  const std::string name = "msctls_progress32";
  if (cls.size() < name.size() || cls.compare(cls.size() - name.size(), name.size(), name) != 0)
    return TRUE;
  *reinterpret_cast<HWND*>(p) = h;
  return FALSE;
}

static HWND Control(HWND wn, const wchar_t* id) {
  return GetDlgItem(wn, static_cast<int>(wcstol(id, nullptr, 0)));
}

// A menu of another process cannot be read under Wine, so the menu is read from the program's
// file instead: the resource the program attaches at start-up.
static int ShowMenu(const wchar_t* exe, const wchar_t* name) {
  HMODULE module = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return Fail("cannot load the program as data");
  HMENU menu = LoadMenuW(module, name);
  if (!menu) {
    FreeLibrary(module);
    return Fail("no menu of that name");
  }
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[kTextChars] = L"";
    GetMenuStringW(menu, static_cast<UINT>(i), text, kTextChars, MF_BYPOSITION);
    // A pop-up has no command of its own: GetMenuItemID gives -1 for it.
    char head[64];
    snprintf(head, sizeof head, "%d %s ", static_cast<int>(GetMenuItemID(menu, i)),
             GetSubMenu(menu, i) ? "popup" : "command");
    Out(head + Quoted(Utf8(text)) + "\n");
  }
  DestroyMenu(menu);
  FreeLibrary(module);
  return 0;
}

// The images of icon resource NAME in a program's file, as WIDTHxHEIGHTxBITS, blank-separated.
static int ShowIcons(const wchar_t* exe, const wchar_t* name) {
  HMODULE module = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return Fail("cannot load the program as data");
  HRSRC found = FindResourceW(module, name, MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  const BYTE* group =
      found ? static_cast<const BYTE*>(LockResource(LoadResource(module, found))) : nullptr;
  if (!group) {
    FreeLibrary(module);
    return Fail("no icon of that name");
  }
  // The group's header (reserved, type, count) and then 14 bytes per image: width, height
  // (0 for 256), colours, reserved, planes, bits, bytes and the image's id.
  const int count = group[4] | group[5] << 8;
  std::string line;
  for (int i = 0; i < count; ++i) {
    const BYTE* e = group + 6 + 14 * i;
    char one[32];
    snprintf(one, sizeof one, "%s%dx%dx%d", i ? " " : "", e[0] ? e[0] : 256, e[1] ? e[1] : 256,
             e[6] | e[7] << 8);
    line += one;
  }
  FreeLibrary(module);
  Out(line + "\n");
  return 0;
}

// Makes the shortcut link leading to target, as Explorer's "create shortcut" does.
// Wine writes only the target's ANSI form into the file: winctl runs in UTF-8 (its manifest), as
// the program does, so that a name in any script comes back whole.
static int MakeLink(const wchar_t* link, const wchar_t* target) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return Fail("no COM");
  IShellLinkW* shellLink = nullptr;
  IPersistFile* persist = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shellLink));
  if (SUCCEEDED(hr)) hr = shellLink->SetPath(target);
  if (SUCCEEDED(hr)) {
    hr = shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
  }
  if (SUCCEEDED(hr)) hr = persist->Save(link, TRUE);
  if (persist != nullptr) persist->Release();
  if (shellLink != nullptr) shellLink->Release();
  CoUninitialize();
  return SUCCEEDED(hr) ? 0 : Fail("cannot make the shortcut");
}

// The paths go in UTF-8; the drop hook makes them the wide drop record Explorer makes.
static int Drop(HWND wn, int argc, wchar_t** argv, int first) {
  std::string data;
  for (int i = first; i < argc; ++i) data += Utf8(argv[i]) + '\0';
  COPYDATASTRUCT cd{kDropTag, static_cast<DWORD>(data.size()), &data[0]};
  DWORD_PTR accepted = 0;
  if (!SendMessageTimeoutW(wn, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cd), SMTO_ABORTIFHUNG,
                           kSendTimeoutMs, &accepted))
    return Fail("the window did not answer the drop");
  return accepted == 1 ? 0 : Fail("the window has no drop hook");
}

static std::string StateOf(HWND h) {
  std::string s = IsWindowVisible(h) ? "visible" : "hidden";
  s += IsWindowEnabled(h) ? " enabled" : " disabled";
  s += IsZoomed(h) ? " maximized" : IsIconic(h) ? " minimized" : " normal";
  // Whether a menu bar is attached; its items are out of reach from another process.
  s += GetMenu(h) ? " menu" : " no-menu";
  return s;
}

// Whether a message box shows an icon. Which icon cannot be told from outside: an icon handle
// means nothing in another process, and its pixels cannot be read from here.
static std::string IconOf(HWND box) {
  HWND c = GetDlgItem(box, kMessageBoxIconId);
  DWORD_PTR icon = 0;
  if (!c || !SendMessageTimeoutW(c, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &icon))
    return "none";
  return icon ? "icon" : "none";
}

// What a caption needs and what its window gives it, in pixels: the caption's text in the font
// the system draws captions with, one caption button, the frame around the client area, and the
// window's whole width.
static std::string CaptionFit(HWND wn) {
  wchar_t caption[kTextChars] = L"";
  const int n = GetWindowTextW(wn, caption, kTextChars);
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
  HDC dc = GetDC(nullptr);
  HGDIOBJ before = SelectObject(dc, font);
  SIZE size = {};
  GetTextExtentPoint32W(dc, caption, n, &size);
  SelectObject(dc, before);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  RECT window, client;
  GetWindowRect(wn, &window);
  GetClientRect(wn, &client);
  const long width = window.right - window.left;
  char b[96];
  snprintf(b, sizeof b, "%ld %d %ld %ld\n", static_cast<long>(size.cx), GetSystemMetrics(SM_CXSIZE),
           width - client.right, width);
  return b;
}

// Whether window a is above window b on the screen: earlier in the z-order.
static bool Above(HWND a, HWND b) {
  for (HWND h = GetWindow(b, GW_HWNDPREV); h; h = GetWindow(h, GW_HWNDPREV)) {
    if (h == a) return true;
  }
  return false;
}

static int SysCommand(HWND wn, const std::wstring& what) {
  WPARAM sc;
  if (what == L"minimize")
    sc = SC_MINIMIZE;
  else if (what == L"maximize")
    sc = SC_MAXIMIZE;
  else if (what == L"restore")
    sc = SC_RESTORE;
  else if (what == L"close")
    sc = SC_CLOSE;
  else
    return Fail("sys takes minimize, maximize, restore or close");
  return PostMessageW(wn, WM_SYSCOMMAND, sc, 0) ? 0 : Fail("cannot post WM_SYSCOMMAND");
}

// Starts EXE with the arguments that follow it through CreateProcessW, as Explorer, a shortcut or
// another program starts it: the command line holds each word in quotes, in UTF-16, and nothing
// passes through a narrow form on the way. Waits for it to end and prints its exit code.
static int Spawn(int argc, wchar_t** argv, int first) {
  std::wstring line;
  for (int i = first; i < argc; i++) {
    if (!line.empty()) line += L' ';
    line += L'"' + std::wstring(argv[i]) + L'"';
  }
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(argv[first], &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi))
    return Fail("cannot start the program");
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  Out("exit " + std::to_string(code) + "\n");
  return 0;
}

static int Usage() {
  fputs(
      "usage: winctl COMMAND ARGS\n"
      "  list                        top-level windows: hwnd pid visibility class \"caption\"\n"
      "  wait CAPTION [SECONDS]      wait for a visible top-level window so captioned\n"
      "  wait-cut CAPTION [SECONDS]  the same, or captioned with a start of CAPTION, ... and an\n"
      "                              end of it, as a caption too wide for the screen is cut\n"
      "  wait-owned HWND [SECONDS]   wait for a visible top-level window that HWND owns\n"
      "  wait-gone HWND [SECONDS]    wait until the window is hidden or destroyed\n"
      "  show HWND                   caption, class, then each child: id class visibility text\n"
      "  caption HWND                the window's own text\n"
      "  rect HWND                   left top width height on the screen\n"
      "  layout HWND                 \"client WIDTH HEIGHT\", then each visible child: id class\n"
      "                              left top right bottom in the client area, the width of\n"
      "                              its text and the height of a line in the message font\n"
      "  get HWND ID                 the text of control ID\n"
      "  set HWND ID TEXT            replace the text of control ID\n"
      "  choose HWND ID INDEX        pick item INDEX (from 0) of drop-down list ID\n"
      "  press HWND ID               click the button ID\n"
      "  command HWND ID             send the window the command ID, as a menu or button does\n"
      "  close HWND                  ask the window to close\n"
      "  owner HWND                  the window's owner, 0x0 for none\n"
      "  pid HWND                    the id of the process the window belongs to\n"
      "  icon HWND                   whether a message box shows an icon: icon or none\n"
      "  caption-fit HWND            caption text width, caption button width, frame width,\n"
      "                              window width, in pixels\n"
      "  topmost HWND                topmost or normal\n"
      "  raise HWND                  bring the window to the top, as a click on it would\n"
      "  above HWND OTHER            above or below: where HWND is against OTHER\n"
      "  state HWND                  visible|hidden enabled|disabled\n"
      "                              maximized|minimized|normal menu|no-menu\n"
      "  sys HWND WHAT               a click on the frame: minimize, maximize, restore or close\n"
      "  repaint HWND                invalidate the whole window, as an uncovering would\n"
      "  alive HWND [SECONDS]        whether the window's thread answers within SECONDS (1):\n"
      "                              alive, or hung as the system judges a window that has not\n"
      "                              looked at its messages for five seconds\n"
      "  move HWND X Y               move the window, as dragging its caption would\n"
      "  key HWND VK [alt]           post a key's press and release to the window, with Alt held\n"
      "  drop HWND PATH...           drop the files on a test build's window\n"
      "  progress HWND               the position of the window's progress bar, or none\n"
      "  ctrl-key HWND VK            bring the window to the front and type Ctrl+VK on the\n"
      "                              keyboard, as a user would\n"
      "  link LINK TARGET            make the shortcut LINK leading to TARGET\n"
      "  spawn EXE ARG...            start EXE through CreateProcessW with each word quoted, wait\n"
      "                              for it to end, and print \"exit CODE\"\n"
      "  menu EXE NAME               the items of menu resource NAME: id kind \"text\"\n"
      "  icons EXE NAME              the images of icon resource NAME: WIDTHxHEIGHTxBITS...\n",
      stderr);
  return 2;
}

static int Run(int argc, wchar_t** argv) {
  if (argc < 2) return Usage();
  std::wstring cmd = argv[1];
  if (cmd == L"list" && argc == 2) {
    EnumWindows(ListOne, 0);
    return 0;
  }
  if ((cmd == L"wait" || cmd == L"wait-cut") && argc >= 3) {
    Search s{cmd == L"wait" ? Search::kCaption : Search::kCaptionOrCut, argv[2], nullptr, nullptr};
    return WaitFor(s, Seconds(argc, argv, 3));
  }
  if (argc < 3) return Usage();
  if (cmd == L"spawn") return Spawn(argc, argv, 2);
  if (cmd == L"menu" && argc == 4) return ShowMenu(argv[2], argv[3]);
  if (cmd == L"link" && argc == 4) return MakeLink(argv[2], argv[3]);
  if (cmd == L"icons" && argc == 4) return ShowIcons(argv[2], argv[3]);
  HWND wn = ParseHwnd(argv[2]);
  if (cmd == L"wait-owned") {
    Search s{Search::kOwner, L"", wn, nullptr};
    return WaitFor(s, Seconds(argc, argv, 3));
  }
  if (cmd == L"wait-gone") return WaitGone(wn, Seconds(argc, argv, 3));
  if (!IsWindow(wn)) return Fail("no such window");
  if (cmd == L"show") {
    Out(Quoted(TextOf(wn)) + "\n" + ClassOf(wn) + "\n");
    EnumChildWindows(wn, ShowChild, 0);
    return 0;
  }
  if (cmd == L"caption") {
    Out(TextOf(wn) + "\n");
    return 0;
  }
  if (cmd == L"rect") {
    RECT r;
    GetWindowRect(wn, &r);
    char b[96];
    snprintf(b, sizeof b, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    Out(b);
    return 0;
  }
  if (cmd == L"layout") return Layout(wn);
  if (cmd == L"close") return PostMessageW(wn, WM_CLOSE, 0, 0) ? 0 : Fail("cannot post WM_CLOSE");
  if (cmd == L"owner") {
    Out(Hex(GetWindow(wn, GW_OWNER)) + "\n");
    return 0;
  }
  if (cmd == L"pid") {
    DWORD pid = 0;
    GetWindowThreadProcessId(wn, &pid);
    Out(std::to_string(pid) + "\n");
    return 0;
  }
  if (cmd == L"icon") {
    Out(IconOf(wn) + "\n");
    return 0;
  }
  if (cmd == L"caption-fit") {
    Out(CaptionFit(wn));
    return 0;
  }
  if (cmd == L"topmost") {
    Out(GetWindowLongW(wn, GWL_EXSTYLE) & WS_EX_TOPMOST ? "topmost\n" : "normal\n");
    return 0;
  }
  if (cmd == L"raise") {
    SetForegroundWindow(wn);
    return SetWindowPos(wn, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE)
               ? 0
               : Fail("cannot raise the window");
  }
  if (cmd == L"state") {
    Out(StateOf(wn) + "\n");
    return 0;
  }
  if (cmd == L"alive") {
    const double seconds = argc > 3 ? wcstod(argv[3], nullptr) : 1;
    DWORD_PTR r = 0;
    const bool answered = SendMessageTimeoutW(wn, WM_NULL, 0, 0, SMTO_ABORTIFHUNG,
                                              static_cast<UINT>(seconds * 1000), &r) != 0;
    Out(answered ? "alive\n" : "hung\n");
    return 0;
  }
  if (cmd == L"repaint")
    return RedrawWindow(wn, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME)
               ? 0
               : Fail("cannot invalidate the window");
  if (cmd == L"progress") {
    HWND bar = nullptr;
    EnumChildWindows(wn, FindProgressBar, reinterpret_cast<LPARAM>(&bar));
    if (!bar) {
      Out("none\n");
      return 0;
    }
    DWORD_PTR pos = 0;
    if (!SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &pos))
      return Fail("the progress bar does not answer");
    Out(std::to_string(pos) + "\n");
    return 0;
  }
  if (argc < 4) return Usage();
  if (cmd == L"sys") return SysCommand(wn, argv[3]);
  if (cmd == L"move" && argc == 5) {
    const int x = static_cast<int>(wcstol(argv[3], nullptr, 0));
    const int y = static_cast<int>(wcstol(argv[4], nullptr, 0));
    return SetWindowPos(wn, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? 0
               : Fail("cannot move the window");
  }
  if (cmd == L"drop") return Drop(wn, argc, argv, 3);
  if (cmd == L"above") {
    Out(Above(wn, ParseHwnd(argv[3])) ? "above\n" : "below\n");
    return 0;
  }
  if (cmd == L"key" && argc >= 4) {
    // A key pressed while the window has the focus; "alt" holds Alt, as the system sends it.
    const WPARAM vk = static_cast<WPARAM>(wcstoul(argv[3], nullptr, 0));
    const bool alt = argc >= 5 && std::wstring(argv[4]) == L"alt";
    const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    const LPARAM flags = alt ? (1 << 29) : 0;
    return PostMessageW(wn, down, vk, flags | 1) &&
                   PostMessageW(wn, down + 1, vk, flags | 0xC0000001)
               ? 0
               : Fail("cannot post the key");
  }
  if (cmd == L"ctrl-key" && argc == 4) {
    // Typed, not posted: a key combination is read from the keyboard's state, which only real
    // input sets.
    SetForegroundWindow(wn);
    const WORD vk = static_cast<WORD>(wcstoul(argv[3], nullptr, 0));
    INPUT in[4] = {};
    const WORD keys[4] = {VK_CONTROL, vk, vk, VK_CONTROL};
    for (int i = 0; i < 4; i++) {
      in[i].type = INPUT_KEYBOARD;
      in[i].ki.wVk = keys[i];
      in[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
    }
    return SendInput(4, in, sizeof in[0]) == 4 ? 0 : Fail("cannot type the keys");
  }
  if (cmd == L"command") {
    WPARAM id = static_cast<WPARAM>(wcstoul(argv[3], nullptr, 0)) & 0xFFFF;
    return PostMessageW(wn, WM_COMMAND, id, 0) ? 0 : Fail("cannot post WM_COMMAND");
  }
  HWND c = Control(wn, argv[3]);
  if (!c) return Fail("no control with that id");
  if (cmd == L"get") {
    Out(TextOf(c) + "\n");
    return 0;
  }
  // Posted, not sent: a press may open a modal box, and the script must stay free to answer it.
  if (cmd == L"press") return PostMessageW(c, BM_CLICK, 0, 0) ? 0 : Fail("cannot post BM_CLICK");
  if (cmd == L"choose" && argc == 5) {
    // As a user picks an item of a drop-down list: the selection, then the notices a click on
    // an item sends, the last of which a file dialog acts on.
    const int item = _wtoi(argv[4]);
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutW(c, CB_SETCURSEL, item, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &r) ||
        static_cast<int>(r) != item)
      return Fail("cannot choose the item");
    for (WORD code : {CBN_SELCHANGE, CBN_SELENDOK}) {
      SendMessageTimeoutW(GetParent(c), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c), code),
                          reinterpret_cast<LPARAM>(c), SMTO_ABORTIFHUNG, kSendTimeoutMs, &r);
    }
    return 0;
  }
  if (cmd == L"set" && argc == 5) {
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4]), SMTO_ABORTIFHUNG,
                             kSendTimeoutMs, &r))
      return Fail("cannot set the text");
    return 0;
  }
  return Usage();
}

int main() {
  // Binary output: scripts compare lines, and a CR before each LF would only get in the way.
  _setmode(_fileno(stdout), _O_BINARY);
  // Sizes and places in real pixels at any DPI, as the programs under test see them.
  SetProcessDPIAware();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return Fail("cannot read the command line");
  int rc = Run(argc, argv);
  fflush(stdout);
  LocalFree(argv);
  return rc;
}
