#pragma once

// Where a line of a text data file ends, as both text readers take it: at CR, at LF, and at CR LF taken
// as one line end, so that files from every system read alike, and a CR LF that a chunk boundary cuts in
// two still ends one line.
class LineBreaks {
public:
    // Whether `c` ends a line; an LF right behind a CR ends none, nor does any other character.
    bool Ends(char c) {
        const bool afterCarriageReturn = afterCarriageReturn_;
        afterCarriageReturn_ = c == '\r';
        return c == '\r' || (c == '\n' && !afterCarriageReturn);
    }

private:
    bool afterCarriageReturn_ = false;
};
