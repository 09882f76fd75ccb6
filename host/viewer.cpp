#include "host/viewer.h"

#include <cstdio>
#include <cstring>

#include "host/drivertable.h"
#include "host/os/child.h"
#include "host/os/env.h"
#include "host/os/process.h"
#include "host/screenlink.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr std::size_t kPathBytes = 260;
constexpr std::size_t kTemplateBytes = 257;
constexpr std::size_t kSecondTextBytes = 1044;

enum TemplateIndex { OpenTemplate, DestinationTemplate, PrintTemplate };

struct ViewerState {
    int state = HOST_VIEWER_DEFAULT;
    std::string viewerPath = "qvxpdfviewer";
    std::string templates[3];
    int lastMode = HOST_OPEN_NORMAL;
    std::string secondText;
    HostViewerLauncher launcher = nullptr;
};
ViewerState g_viewer;

int RealLauncher(const std::vector<std::string> &argv) {
    int pid = OS_ChildStart(argv, nullptr, false, nullptr);
    if (pid < 0)
        return -1;
    OS_ChildForget(pid);
    return 0;
}

int Launch(const std::vector<std::string> &argv) {
    return (g_viewer.launcher ? g_viewer.launcher : RealLauncher)(argv);
}

std::string Bounded(const char *text, std::size_t size) {
    std::string value = text ? text : "";
    if (value.size() >= size)
        value.resize(size - 1);
    return value;
}

std::string Trimmed(const char *text) {
    std::string value = text ? text : "";
    std::size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

// The default viewer of this platform: the desktop's opener.
std::string DefaultReader() {
    return OS_FindProgram("xdg-open");
}

int RunAlternative(int kind, const char *document, const char *text1, const char *text2, int number1,
                   int number2) {
    if (g_viewer.lastMode == HOST_OPEN_MINIMISED || kind == HOST_DOC_PRINT)
        return 0;
    std::vector<std::string> argv{g_viewer.viewerPath, document ? document : ""};
    switch (kind) {
    case HOST_DOC_DESTINATION:
        argv.insert(argv.end(), {"N", text1 ? text1 : ""});
        break;
    case HOST_DOC_KEYWORD:
        argv.insert(argv.end(), {"K", text1 ? text1 : "", std::to_string(number1), std::to_string(number2)});
        break;
    case HOST_DOC_SEARCH:
        argv.insert(argv.end(), {"I", text2 ? text2 : "", text1 ? text1 : ""});
        break;
    default:
        break;
    }
    if (Launch(argv) != 0) {
        HOST_ScreenMessage("Error occurred while trying to start alternative viewer");
        return -1;
    }
    return 0;
}

int RunUserDefined(int kind, const char *document, const char *text1, const char *text2) {
    int index;
    char letter;
    const char *t3 = "";
    const char *t4 = "";
    std::string destination = Trimmed(text1);
    switch (kind) {
    case HOST_DOC_DESTINATION:
        if (!destination.empty()) {
            index = DestinationTemplate, letter = 'N', t3 = destination.c_str();
        } else {
            index = OpenTemplate, letter = 'O';
        }
        break;
    case HOST_DOC_OPEN:
        index = OpenTemplate, letter = 'O';
        break;
    case HOST_DOC_KEYWORD:
        index = DestinationTemplate, letter = 'K', t3 = text1 ? text1 : "";
        break;
    case HOST_DOC_PRINT:
        index = PrintTemplate, letter = 'P';
        break;
    case HOST_DOC_SEARCH:
        index = DestinationTemplate, letter = 'I', t3 = text1 ? text1 : "", t4 = text2 ? text2 : "";
        break;
    default:
        return 0;
    }
    const std::string &pattern = g_viewer.templates[index];
    if (g_viewer.state == HOST_VIEWER_DEFAULT && pattern.empty())
        return 0; // no user-defined viewer was set up
    // Each word of the template is expanded on its own, so a document name or a text with blanks
    // or quotes stays one argument.
    std::vector<std::string> argv{g_viewer.viewerPath};
    for (const std::string &word : OS_SplitCommandLine(pattern.c_str()))
        argv.push_back(HOST_ExpandViewerTemplate(word.c_str(), document, letter, t3, t4));
    if (Launch(argv) != 0) {
        std::string message = "Error occurred while trying to start user defined PDF viewer:";
        message +=
            g_viewer.viewerPath + " " + HOST_ExpandViewerTemplate(pattern.c_str(), document, letter, t3, t4);
        HOST_ScreenMessage(message.c_str());
        return -1;
    }
    return 0;
}

void ResultReply(std::uint8_t *reply, int result) {
    std::uint8_t payload[2];
    HOST_PutU16(payload, static_cast<std::uint16_t>(result));
    HOST_SetDriverReply(reply, payload, sizeof payload);
}

// The zero-terminated texts of a payload from an offset.
std::vector<std::string> Texts(const std::uint8_t *payload, std::size_t length, std::size_t offset,
                               int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        if (offset >= length) {
            texts.emplace_back();
            continue;
        }
        const char *text = reinterpret_cast<const char *>(payload + offset);
        std::size_t n = strnlen(text, length - offset);
        texts.emplace_back(text, n);
        offset += n + 1;
    }
    return texts;
}

} // namespace

std::string HOST_ExpandViewerTemplate(const char *text, const char *document, char letter, const char *text3,
                                      const char *text4) {
    std::string out;
    for (const char *p = text ? text : ""; *p; ++p) {
        if (*p != '%' || !p[1]) {
            out += *p;
            continue;
        }
        ++p;
        switch (*p) {
        case '1':
            out += document ? document : "";
            break;
        case '2':
            out += letter;
            break;
        case '3':
            out += text3 ? text3 : "";
            break;
        case '4':
            out += text4 ? text4 : "";
            break;
        default:
            out += '%';
            out += *p;
            break;
        }
    }
    return out;
}

std::string HOST_ProgramFromOpenCommand(const char *command) {
    std::string text = command ? command : "";
    if (!text.empty() && text[0] == '"') {
        std::size_t close = text.find('"', 1);
        return close == std::string::npos ? std::string() : text.substr(1, close - 1);
    }
    return text.substr(0, text.find(' '));
}

int HOST_ShowPdfKind(int kind, const char *document, const char *text1, const char *text2, int number1,
                     int number2) {
    if (g_viewer.state == HOST_VIEWER_ALTERNATIVE)
        return RunAlternative(kind, document, text1, text2, number1, number2);
    if (g_viewer.state == HOST_VIEWER_USER || kind != HOST_DOC_OPEN)
        return RunUserDefined(kind, document, text1, text2);
    return 0;
}

int HOST_OpenPdf(const HostPdfRequest *request, int mode) {
    g_viewer.lastMode = mode;
    const char *document = request ? request->document.c_str() : nullptr;
    if (g_viewer.state != HOST_VIEWER_DEFAULT)
        return mode == HOST_OPEN_DIRECT ? HOST_ShowPdfKind(HOST_DOC_OPEN, document, "", "", 0, 0) : 0;
    if (auto alternative = OS_GetEnv("QVXPDFVIEWER"); alternative && !alternative->empty()) {
        g_viewer.state = HOST_VIEWER_ALTERNATIVE;
        g_viewer.viewerPath = Bounded(alternative->c_str(), kPathBytes);
        if (mode == HOST_OPEN_DIRECT)
            return RunAlternative(HOST_DOC_OPEN, document, "", "", 0, 0);
    }
    g_viewer.secondText = request ? Bounded(request->second.c_str(), kSecondTextBytes) : "";
    std::string reader = DefaultReader();
    if (reader.empty()) {
        HOST_ScreenMessage("Please install Acrobat Reader to see pdf help files!");
        return -1;
    }
    std::vector<std::string> argv{reader};
    if (document)
        argv.push_back(document);
    if (Launch(argv) != 0) {
        HOST_ScreenMessage("Error occurred while trying to start Acrobat Reader!");
        return -1;
    }
    return 0;
}

extern "C" int HOST_OpenPdfFile(const char *file, int mode) {
    if (!file)
        return HOST_OpenPdf(nullptr, mode);
    HostPdfRequest request{file, ""};
    return HOST_OpenPdf(&request, mode);
}

void HOST_PdfViewerSettings(int subCode, const char *text, std::uint8_t *reply) {
    int result = 1;
    switch (subCode) {
    case 0:
        g_viewer.state = HOST_VIEWER_DEFAULT;
        break;
    case 1:
        g_viewer.viewerPath = Bounded(text, kPathBytes);
        g_viewer.state = g_viewer.viewerPath.empty() ? HOST_VIEWER_DEFAULT : HOST_VIEWER_USER;
        if (g_viewer.viewerPath.empty())
            g_viewer.viewerPath = "qvxpdfviewer";
        break;
    case 2:
    case 3:
    case 4:
        g_viewer.templates[subCode - 2] = Bounded(text, kTemplateBytes);
        break;
    case 5: {
        // No registry here: the desktop's opener stands for a current reader.
        auto alternative = OS_GetEnv("QVXPDFVIEWER");
        result = alternative && !alternative->empty() ? 1 : DefaultReader().empty() ? 0 : 3;
        break;
    }
    default:
        result = 0;
        break;
    }
    ResultReply(reply, result);
}

void HOST_PdfShowRequest(int code, const std::uint8_t *payload, std::size_t length, std::uint8_t *reply) {
    (void)reply;
    std::vector<std::string> texts;
    int number1 = 0, number2 = 0;
    int kind;
    switch (code) {
    case 50:
        texts = Texts(payload, length, 0, 2);
        kind = HOST_DOC_DESTINATION;
        break;
    case 51:
        if (length >= 2)
            number1 = payload[0], number2 = payload[1];
        texts = Texts(payload, length, 2, 2);
        kind = HOST_DOC_KEYWORD;
        break;
    case 52:
        texts = Texts(payload, length, 0, 1);
        kind = HOST_DOC_PRINT;
        break;
    case 53:
        texts = Texts(payload, length, 0, 3);
        kind = HOST_DOC_SEARCH;
        break;
    default:
        return;
    }
    texts.resize(3);
    HostPdfRequest request{texts[0], ""};
    HOST_OpenPdf(&request, HOST_OPEN_NORMAL);
    HOST_ShowPdfKind(kind, texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), number1, number2);
}

void HOST_FileTypeProgram(const std::uint8_t *payload, std::size_t length, std::uint8_t *reply) {
    (void)payload;
    (void)length;
    // The desktop's associations are served by its opener, whatever the type.
    std::string program = DefaultReader();
    std::vector<std::uint8_t> out(2, 0);
    if (!program.empty()) {
        HOST_PutU16(out.data(), static_cast<std::uint16_t>(program.size() + 1));
        out.insert(out.end(), program.begin(), program.end());
        out.push_back(0);
    }
    HOST_SetDriverReply(reply, out.data(), out.size());
}

void HOST_SetViewerLauncher(HostViewerLauncher launcher) {
    g_viewer.launcher = launcher;
}
int HOST_ViewerState() {
    return g_viewer.state;
}
int HOST_LastOpenMode() {
    return g_viewer.lastMode;
}
void HOST_ResetViewer() {
    g_viewer = ViewerState{};
}

QVX_REGISTER_RESET(HOST_ResetViewer, QVX_RESET_HOST)
