// A scratch folder per test for preset fixture files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Owns one uniquely named folder under the system's temporary directory: the constructor makes it
// and the destructor deletes it with its contents. write() puts a file there and returns its full
// path, while path() only builds a name.
class SlangScratch {
public:
    SlangScratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrun-slang-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        // mkdtemp fills in the X characters inside pattern itself, so pattern now holds the real
        // folder name.
        EXPECT_NE(made, nullptr);
        // Canonical, so expected paths compare equal to the reader's normalised ones.
        root_ = std::filesystem::canonical(pattern);
    }
    ~SlangScratch()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    SlangScratch(const SlangScratch&) = delete;
    SlangScratch& operator=(const SlangScratch&) = delete;

    std::string path(const std::string& name) const { return (root_ / name).string(); }
    const std::filesystem::path& root() const { return root_; }

    std::string write(const std::string& name, const std::string& text) const
    {
        std::filesystem::path file = root_ / name;
        // A nested name such as "a/b.txt" needs its parent folder first.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        return file.string();
    }

    static std::string slurp(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path root_;
};
