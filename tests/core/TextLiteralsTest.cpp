#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// Texts with characters above 127 are built in one place, the text-constants file, from explicit
// UTF-8: a plain literal holding them reaches the framework as a const char* and is read as
// Latin-1 (with an assertion). This scans every source file of src/ for a string or character
// literal holding such a byte; comments may hold them.

namespace
{
struct Offence
{
    int line;
    std::string literal;
};

bool isIdentifierChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/** The identifier or number run that ends just before pos. */
std::string runBefore (const std::string& s, size_t pos)
{
    size_t b = pos;
    while (b > 0 && isIdentifierChar (s[b - 1]))
        --b;
    return s.substr (b, pos - b);
}

/** Every string or character literal of a C++ source holding a byte above 127. Comments are
    skipped, escapes (\" \' \\) stay inside their literal, raw strings end only at their own
    delimiter and digit separators (1'000) are not character literals. */
std::vector<Offence> literalsAbove127 (const std::string& s)
{
    std::vector<Offence> found;
    int line = 1;
    size_t i = 0;
    const size_t n = s.size();

    auto finish = [&] (size_t start, size_t end, int startLine) {
        for (size_t k = start; k < end; ++k)
            if ((unsigned char) s[k] > 127)
            {
                found.push_back ({ startLine, s.substr (start, end - start) });
                return;
            }
    };
    auto countLines = [&] (size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
            if (s[k] == '\n')
                ++line;
    };

    while (i < n)
    {
        const char c = s[i];
        const char next = i + 1 < n ? s[i + 1] : '\0';

        if (c == '\n')
        {
            ++line;
            ++i;
        }
        else if (c == '/' && next == '/')
        {
            while (i < n && s[i] != '\n')
                ++i;
        }
        else if (c == '/' && next == '*')
        {
            auto end = s.find ("*/", i + 2);
            end = end == std::string::npos ? n : end + 2;
            countLines (i, end);
            i = end;
        }
        else if (c == '"' && i > 0 && s[i - 1] == 'R'
                 && [&] { auto p = runBefore (s, i - 1); return p.empty() || p == "u8" || p == "u" || p == "U" || p == "L"; }())
        {
            // Raw string: R"delim( ... )delim"
            const auto open = s.find ('(', i + 1);
            if (open == std::string::npos)
                break;
            const auto closing = ")" + s.substr (i + 1, open - i - 1) + "\"";
            auto end = s.find (closing, open + 1);
            end = end == std::string::npos ? n : end + closing.size();
            const int startLine = line;
            countLines (i, end);
            finish (i, end, startLine);
            i = end;
        }
        else if (c == '"' || (c == '\'' && ! (i > 0 && isIdentifierChar (s[i - 1])
                                              && runBefore (s, i)[0] >= '0' && runBefore (s, i)[0] <= '9')))
        {
            const size_t start = i++;
            const int startLine = line;
            while (i < n && s[i] != c && s[i] != '\n')
                i += (s[i] == '\\' && i + 1 < n) ? 2u : 1u;
            if (i < n && s[i] == c)
                ++i;
            finish (start, i, startLine);
        }
        else
        {
            ++i;
        }
    }
    return found;
}
} // namespace

TEST (TextLiterals, TheScannerFindsLiteralsAndSkipsComments)
{
    const std::string dot = "\xc2\xb7";
    struct Case
    {
        std::string source;
        int offences;
    } cases[] = {
        { "auto a = \"x" + dot + "y\";", 1 },
        { "auto a = '" + dot + "';", 1 },
        { "auto a = u8\"" + dot + "\";", 1 },
        { "// a" + dot + "b \"" + dot + "\"\nint x;", 0 },
        { "/* \"" + dot + "\"\n */ int x;", 0 },
        { "auto a = \"\\xc2\\xb7\"; // " + dot, 0 },
        { "auto a = \"say \\\"hi\\\" // " + dot + "\";", 1 },  // no comment inside a literal
        { "auto a = \"\\\\\"; // " + dot, 0 },                  // the literal ends at the quote after "\\"
        { "auto a = '\\''; // " + dot, 0 },
        { "int n = 1'000'000; auto s = \"" + dot + "\";", 1 },  // digit separators are no quotes
        { "auto a = R\"(a \" // )" + dot + ")\";", 1 },         // a raw string holds quotes
        { "auto a = R\"x(a )\" )x\"; // " + dot, 0 },
        { "auto a = \"/* not a comment \"; auto b = \"" + dot + "\";", 1 },
    };
    for (auto& c : cases)
        EXPECT_EQ ((int) literalsAbove127 (c.source).size(), c.offences) << c.source;

    auto lines = literalsAbove127 ("int a;\n/* x\ny */\nauto s = \"" + dot + "\";\n");
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0].line, 4);
}

TEST (TextLiterals, OnlyTheTextConstantsFileHoldsCharactersAbove127InLiterals)
{
    const juce::File src = juce::File (ZEMBRIT_SOURCE_DIR).getChildFile ("src");
    const juce::File constants = src.getChildFile ("core/TextConstants.h");
    ASSERT_TRUE (constants.existsAsFile());

    int scanned = 0;
    juce::StringArray offences;
    for (const auto& entry : juce::RangedDirectoryIterator (src, true, "*.h;*.hpp;*.cpp;*.cc;*.inl", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (file == constants)
            continue;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        ++scanned;
        const std::string text ((const char*) bytes.getData(), bytes.getSize());
        for (auto& o : literalsAbove127 (text))
            offences.add (file.getRelativePathFrom (src) + ":" + juce::String (o.line) + ": " + juce::String::fromUTF8 (o.literal.c_str()));
    }
    EXPECT_GT (scanned, 20);
    EXPECT_TRUE (offences.isEmpty()) << "build these texts in src/core/TextConstants.h:\n"
                                     << offences.joinIntoString ("\n");
}
