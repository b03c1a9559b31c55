// The process-wide unhandled-exception filter and the floating-point
// information file.
#include <cstring>
#include <string>

#include "gs/gs.h"
#include "port/port_fault.h"
#include "sys/sys.h"

namespace {

struct Description {
  uint32_t code;
  const char *text;
};

constexpr Description kDescriptions[] = {
    {0x80000002, "The thread tried to read or write data that is misaligned on\nhardware that does not provide alignment."},
    {0x80000003, "A breakpoint was encountered."},
    {0x80000004, "A trace trap or other single-instruction mechanism signaled\nthat one instruction has been executed."},
    {0xC0000005, "The thread tried to read from or write to a virtual address\nfor which it does not have appropriate access."},
    {0xC0000006, "The thread tried to access a page that was not present, and\nthe system was unable to load the page."},
    {0xC000001D, "The thread tried to execute an invalid instruction."},
    {0xC0000025, "The thread tried to continue execution after a noncontinuable\nexception occurred."},
    {0xC0000026, "An exception handler returned an invalid disposition to the\nexception dispatcher."},
    {0xC000008C, "The thread tried to access an array element that is out of bounds."},
    {0xC000008D, "One of the operands in a floating-point operation is too small\nto represent as a floating-point value."},
    {0xC000008E, "The thread tried to divide a floating-point value by a floating-point\ndivisor of zero."},
    {0xC000008F, "The result of a floating-point operation cannot be represented\nexactly as a decimal fraction."},
    {0xC0000090, "This exception represents any floating-point exception not included\nin this list."},
    {0xC0000091, "The exponent of a floating-point operation is greater than the\nmagnitude allowed by the corresponding type."},
    {0xC0000092, "The stack overflowed or underflowed as the result of a floating-point\noperation."},
    {0xC0000093, "The exponent of a floating-point operation is less than the\nmagnitude allowed by the corresponding type."},
    {0xC0000094, "The thread tried to divide an integer value by an integer\ndivisor of zero."},
    {0xC0000095, "The result of an integer operation caused a carry out of the\nmost significant bit of the result."},
    {0xC0000096, "The thread tried to execute an instruction whose operation is\nnot allowed in the current machine mode."},
    {0xC00000FD, "The thread used up its stack."},
};

}  // namespace

const char *pcExceptionDescription_SYS(uint32_t code) {
  for (const Description &d : kDescriptions)
    if (d.code == code) return d.text;
  return "Unknown exception.";
}

// The module that holds an address: its file name without folder, cut at
// the last ".", in upper case.
std::string ExceptionModuleName_SYS(const void *address) {
  std::string path = port::ModuleOfAddress(address);
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  for (char &c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return name;
}

int32_t ExceptionFilter_SYS(const port::ExceptionInfo *info) {
  char text[1040];
  snprintfNoTraceGS(text, sizeof text, "%s : %s\n", ExceptionModuleName_SYS(info->address).c_str(),
                    pcExceptionDescription_SYS(info->code));
  ReportError_SYS("Exception", text, kReportFatalDump_SYS, info->context);
  return 1;
}

void FPUInfoFileName_SYS(char *buffer, int32_t size) {
  TRACE_FRAME();
  char temp[1040] = "";
  sGetEnv_SYS("VEVUZID", temp, sizeof temp);
  size_t n = std::strlen(temp);
  const char *separator = (n > 0 && (temp[n - 1] == '\\' || temp[n - 1] == '/')) ? "" : "\\";
  snprintf_GS(buffer, size, "%s%stemp\\fpuinfo.data", temp, separator);
}

void RemoveFPUInfoFile_SYS() {
  TRACE_FRAME();
  char name[1040];
  FPUInfoFileName_SYS(name, sizeof name);
  if (sFileExist_SYS(name) == 1) RemoveFile_SYS(name);
}
