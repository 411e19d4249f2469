// The entry point on Windows. Arguments arrive as UTF-16 and go on as UTF-8, as the command keeps
// all text. Started from Explorer (files dropped on the program or its shortcut, or a double
// click), the program has a console window of its own: it masks each dropped file and keeps the
// window open until a key is pressed, so that the summary can be read.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/drop_launch.h"
#include "cli/media/output_file.h"
#include "cli/options.h"
#include "cli/system/files.h"
#include "cli/system/windows/wide_text.h"

namespace {

UINT g_output_code_page = 0;

void RestoreCodePage() { SetConsoleOutputCP(g_output_code_page); }

void PrepareConsole() {
    // Lines end in \n alone, as the other builds write them: the console takes them so, and what
    // goes to a file or a pipe is the same bytes on every system.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Messages are UTF-8, the names of files among them; the console's own code page is given back
    // at the end, as the window may be a terminal's that outlives us.
    g_output_code_page = GetConsoleOutputCP();
    if (g_output_code_page != 0 && g_output_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(RestoreCodePage);
    // The progress line is redrawn with a carriage return and ESC [ K.
    const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(errors, &mode)) SetConsoleMode(errors, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// The console holds no other process: its window was opened for us, as when Explorer starts a
// console program, and closes when we end. A terminal's console also holds the shell.
bool OwnConsoleWindow() {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

void WaitForKey() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode)) return;  // input comes from a file or a pipe: no one to wait for
    std::fputs("orvane: press any key to close this window. / 何かキーを押すとこのウィンドウを閉じます。\n", stderr);
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record{};
    DWORD read = 0;
    while (ReadConsoleInputW(input, &record, 1, &read))
        if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
}

std::string ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return ".";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::string utf8 = Utf8Text(path);
    const size_t separator = utf8.find_last_of("\\/");
    return separator == std::string::npos ? "." : utf8.substr(0, separator);
}

std::string ReadText(const std::string& path, bool* found) {
    std::FILE* file = OpenFile(path, "rb");
    *found = file != nullptr;
    if (!file) return {};
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

std::string DefaultSettingsLine() {
    std::string line;
    for (const int32_t v : DefaultSettingValues()) {
        if (!line.empty()) line += ',';
        line += std::to_string(v);
    }
    return line;
}

bool Exists(const std::string& path) {
    FileFacts facts;
    return LookUpFile(path, &facts);
}

int MaskDroppedFiles(const std::vector<std::string>& files) {
    const std::string settings_path = ProgramFolder() + "\\" + kSettingsFileName;
    bool found = false;
    const SettingsLine settings = ReadSettingsLine(ReadText(settings_path, &found));
    if (!settings.error.empty()) {
        std::fprintf(stderr, "orvane: %s: %s\n", settings_path.c_str(), settings.error.c_str());
        return 2;
    }
    const std::string used = settings.values.empty() ? DefaultSettingsLine() : settings.values;
    std::string from = "from " + settings_path;
    if (settings.values.empty()) {
        from = "the defaults: ";
        from += found ? settings_path + " holds no settings line" : std::string("no ") + kSettingsFileName;
        if (!found) from += " beside orvane.exe";
    }
    int status = 0, masked = 0, tried = 0;
    for (const std::string& input : files) {
        if (InterruptSignal() != 0) break;
        const std::string output = MaskedName(input, Exists);
        ++tried;
        std::fprintf(stderr, "orvane: [%d/%zu] %s -> %s\n", tried, files.size(), input.c_str(), output.c_str());
        const int result = RunCommandLine(DropArguments(input, output, settings.values));
        if (result == 0) ++masked;
        else if (status == 0) status = result;
    }
    std::fprintf(stderr, "orvane: masked %d of %zu file%s; settings %s (%s)\n", masked, files.size(),
                 files.size() == 1 ? "" : "s", used.c_str(), from.c_str());
    return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(Utf8Text(argv[i]));
    PrepareConsole();
    const bool own_window = OwnConsoleWindow();
    int status = 0;
    if (IsDropLaunch(args)) {
        status = MaskDroppedFiles(args);
    } else if (args.empty() && own_window) {
        std::fputs(
            "orvane: drop video files onto orvane.exe (or its shortcut) to mask each into NAME.masked.mp4 beside it;\n"
            "orvane: in a terminal, orvane --help lists every option.\n"
            "orvane: 動画ファイルを orvane.exe（またはそのショートカット）にドロップすると、それぞれを\n"
            "orvane: 隣の NAME.masked.mp4 にマスクします。\n",
            stderr);
    } else {
        status = RunCommandLine(args);
    }
    if (own_window) WaitForKey();
    return status;
}
