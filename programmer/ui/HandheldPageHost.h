#pragma once

// What the handheld page takes from the window it sits in: the window's
// language, its way of running handlers, its result list, its open dialog
// and program file, and what a project carries from its other pages and
// dialogs. All of it is called on the window's thread.

#include "ProjectBuilder.h"

#include <functional>
#include <string>

class QFileDialog;

namespace brimvo {

class HandheldPageHost {
public:
    virtual ~HandheldPageHost() = default;

    // 0: Chinese, 1: English.
    virtual int Language() const = 0;
    // Runs a handler; an error it throws is shown and the window goes on.
    virtual void Guarded(const std::function<void()>& handler) noexcept = 0;
    virtual void ShowError(const std::string& text) noexcept = 0;

    // The result list.
    virtual void AddResultLine(const std::string& line) = 0;
    virtual void DeleteLastResultLine() = 0;
    virtual void ClearResultLines() = 0;
    // The caret to the start of the list with a line break inserted there.
    virtual void ShowResultsFromTop() = 0;

    // The window's open dialog.
    virtual QFileDialog& OpenDialog() = 0;
    // The program file online programming builds from, asked for when none
    // is loaded; empty when none was chosen or it did not load.
    virtual std::string ProgramFileForHandheld() = 0;
    // After a chip was programmed through the handheld: the next number.
    virtual void btnTestIncSerialInfoClick() = 0;
    // Every field of a project that the window's other pages and dialogs
    // give (not the program file, the device type and the project info).
    virtual ProjectInputs HandheldProjectInputs() = 0;
};

}  // namespace brimvo
