#pragma once
// The four file types the application registers at start-up and its file choosers filter on.

#include "shell/FileType.h"

#include <memory>

namespace FileTypeGroup1 {

// Builds and registers the four types; called once during early start-up.
void _Initialize();

// Each answers the same object every time; nullptr before _Initialize.
std::shared_ptr<FileType> P8CertFile();
std::shared_ptr<FileType> CertSigningRequest();
std::shared_ptr<FileType> Application();
std::shared_ptr<FileType> PropertyList();

}  // namespace FileTypeGroup1
