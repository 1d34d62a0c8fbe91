/*
 * Picks an image reader from a path's extension. LowerCaseExtension takes the text from the last
 * dot of the name part on and lowers ASCII letters. ReaderForFileName then matches that against
 * ImageReadersByExtension, so "Image.HEX" gets the Intel HEX reader.
 */
#include "ImageReaders.h"

namespace brimvo {

std::string LowerCaseExtension(const std::string& path)
{
    // Only '/' splits folders, so a dot in a folder name never counts: "dir.v2/image" has an empty
    // extension and gets no reader.
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = name.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

ImageReader ReaderForFileName(const std::string& path)
{
    const std::string extension = LowerCaseExtension(path);
    for (const ImageReaderChoice& choice : ImageReadersByExtension)
        if (choice.extension == extension)
            return choice.reader;
    return nullptr;
}

}  // namespace brimvo
