// A workspace in a temporary home folder for the benchmarks that start a
// program: the folders, the workspace, and the environment that points the
// started program at them. The folder goes with the record.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/workspace.h"

extern char** environ;

struct VelBenchHome {
  std::string folder;
  std::string home;
  std::string config;
  // The documents folder of the workspace; empty when anything failed.
  std::string documents;
  std::vector<std::string> environment;

  explicit VelBenchHome(const char* prefix) {
    namespace fs = std::filesystem;
    std::string templ = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(templ.data()) == nullptr) return;
    folder = templ;
    home = folder + "/home";
    config = folder + "/config";
    fs::create_directories(home);
    fs::create_directories(config);
    {
      VelWorkspaceUserFoldersScope user_folders(VelWorkspaceUserFolders{home, config});
      if (!vel_workspace_create(home + "/ws")) {
        std::fprintf(stderr, "%s\n", vel_error_get());
        return;
      }
    }
    std::unique_ptr<VelWorkspace> workspace = vel_workspace_open_folder(home + "/ws");
    if (!workspace) return;
    documents = workspace->documents_folder_path;
    vel_workspace_close(workspace.release());
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=")) continue;
      environment.push_back(entry);
    }
    environment.push_back("HOME=" + home);
    environment.push_back("XDG_CONFIG_HOME=" + config);
  }
  ~VelBenchHome() {
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  VelBenchHome(const VelBenchHome&) = delete;
  VelBenchHome& operator=(const VelBenchHome&) = delete;
};
