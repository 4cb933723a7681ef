// A private temporary folder for one test, removed with everything in it when
// the object goes away.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

class GeciciKlasor {
  public:
    explicit GeciciKlasor(const char* onek = "movra-test") {
        std::string sablon =
            (std::filesystem::temp_directory_path() / (std::string(onek) + "-XXXXXX")).string();
        if (!mkdtemp(sablon.data())) throw std::runtime_error("geçici klasör açılamadı");
        yol_ = sablon;
    }
    ~GeciciKlasor() {
        std::error_code e;
        std::filesystem::remove_all(yol_, e);
    }
    GeciciKlasor(const GeciciKlasor&) = delete;
    GeciciKlasor& operator=(const GeciciKlasor&) = delete;

    const std::filesystem::path& yol() const { return yol_; }

  private:
    std::filesystem::path yol_;
};
