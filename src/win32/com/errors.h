// Run-time errors across the COM boundary: out of a member as a failure
// HRESULT with error information, and back in from the HRESULT (and error
// information) of a call into another COM object.
#pragma once

#include <windows.h>

#include <exception>

#include "core/error.h"

namespace qm::win32 {

// Numbers 1..65535 become 0x800A0000 | number; a negative number already is
// an HRESULT and passes unchanged.
HRESULT HresultFromNumber(int32_t number);

// Sets the thread's error information (source, description, the interface
// `iid`) and answers the error's HRESULT.
HRESULT ReportFailure(const RunTimeError& error, REFIID iid);

// Sets the thread's error information for a failure that is no run-time
// error of ours (a NULL pointer, a refused argument list): the description
// of the number it stands for, or the system's text. Answers `hr` unchanged.
HRESULT ReportHresult(HRESULT hr, REFIID iid);

// A member that succeeds leaves no error information behind.
void ClearErrorInfo();

// The HRESULT of whatever the current catch block caught, with its error
// information: a RunTimeError as above, memory exhaustion as error 7, anything else as
// E_UNEXPECTED (error 51 in the error information).
HRESULT ReportCurrentException(REFIID iid);

// The error a failed call into a COM object stands for: an HRESULT of
// facility 0x0A is the run-time error of its low word, the automation
// failures have the runtime's numbers (DISP_E_MEMBERNOTFOUND is 438,
// DISP_E_TYPEMISMATCH 13, ...); any other keeps the HRESULT as its number. The description and
// source come from `object`'s error information when it supports it for `iid`.
RunTimeError ErrorFromHresult(HRESULT hr, IUnknown* object, REFIID iid);

// The same for IDispatch::Invoke, whose exception information comes in
// EXCEPINFO when the result is DISP_E_EXCEPTION.
RunTimeError ErrorFromInvoke(HRESULT hr, EXCEPINFO& exception);

// Runs `member`, turning what it throws into the member's failure HRESULT.
template <typename Member>
HRESULT Guard(REFIID iid, Member&& member) noexcept {
  try {
    member();
    ClearErrorInfo();
    return S_OK;
  } catch (...) {
    return ReportCurrentException(iid);
  }
}

}  // namespace qm::win32
