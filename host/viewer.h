// Document viewer launch and file associations: the manuals open in the default viewer (xdg-open
// on this platform), the viewer named by QVXPDFVIEWER, or a user-defined viewer with command
// templates (operating-system requests 49 to 53); host-interface slot 37 and request 39 (which
// program opens a file type). Viewers are started directly with their arguments, never through a
// shell, so a document name is always one argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Viewer states.
enum HostViewerState : int { HOST_VIEWER_DEFAULT = 0, HOST_VIEWER_ALTERNATIVE = 1, HOST_VIEWER_USER = 2 };
// Open modes of HOST_OpenPdf.
enum HostOpenMode : int { HOST_OPEN_NORMAL = 0, HOST_OPEN_MINIMISED = 1, HOST_OPEN_DIRECT = 2 };
// Document display kinds.
enum HostDocKind : int {
    HOST_DOC_DESTINATION = 10,
    HOST_DOC_KEYWORD = 11,
    HOST_DOC_PRINT = 12,
    HOST_DOC_SEARCH = 13,
    HOST_DOC_OPEN = 14,
};

struct HostPdfRequest {
    std::string document;
    std::string second; // the optional second text
};

// Opens a document (null: starts the viewer without one); 0, or -1 when no viewer could start.
int HOST_OpenPdf(const HostPdfRequest *request, int mode);
// Host-interface slot 37: a plain document path (or null) and the mode.
extern "C" int HOST_OpenPdfFile(const char *file, int mode);
// Request 49: reply {length 2, 16-bit result}.
void HOST_PdfViewerSettings(int subCode, const char *text, std::uint8_t *reply);
// Requests 50 to 53 (payload after the code byte): opens the document, then shows it by kind.
void HOST_PdfShowRequest(int code, const std::uint8_t *payload, std::size_t length, std::uint8_t *reply);
// Shows a document by kind through the alternative or the user-defined viewer; 0 or -1.
int HOST_ShowPdfKind(int kind, const char *document, const char *text1, const char *text2, int number1,
                     int number2);
// Request 39: payload from byte 1 the file type; reply {length, 16-bit length of the program path
// with its zero byte, program path}.
void HOST_FileTypeProgram(const std::uint8_t *payload, std::size_t length, std::uint8_t *reply);

// The program of a registered open command: a leading double quote takes the text up to the closing
// quote (empty when unterminated), else everything before the first blank.
std::string HOST_ProgramFromOpenCommand(const char *command);
// Expands a command template: "%1" the document, "%2" the letter, "%3" and "%4" the texts; "%"
// with any other character is copied unchanged with that character; a final "%" is copied.
std::string HOST_ExpandViewerTemplate(const char *text, const char *document, char letter, const char *text3,
                                      const char *text4);

// Starts a viewer's argument vector without waiting; 0 or -1. Tests replace it to see the commands.
using HostViewerLauncher = int (*)(const std::vector<std::string> &argv);
void HOST_SetViewerLauncher(HostViewerLauncher launcher); // null: the real one

int HOST_ViewerState();
int HOST_LastOpenMode();
void HOST_ResetViewer();
