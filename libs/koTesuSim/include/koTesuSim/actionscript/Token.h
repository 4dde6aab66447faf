// The tokens of the action script: what the scanner hands the parser, with
// the text as written and where it stands.
#pragma once

#include <koUtil/Class.h>

#include <cstdint>
#include <string>

namespace Ko::Tesu::Sim::ActionScript {

/// One scanned token, shared by the parser's slots and the parse records.
class Token : public Ko::Class {
public:
    /// The kinds; the parser compares them by number.
    enum Kind : std::int32_t {
        // Punctuation and operators.
        Excl,
        Hash,
        Dollar,
        Percent,
        Amp,
        LParen,
        RParen,
        Star,
        Plus,
        Comma,
        Minus,
        Dot,
        Slash,
        Colon,
        Semicolon,
        Less,
        Assign,
        Greater,
        Question,
        At,
        LBracket,
        RBracket,
        Caret,
        LBrace,
        Bar,
        RBrace,
        Tilde,
        ExclEq,
        DollarDollar,
        AmpAmp,
        PlusPlus,
        Arrow,
        LeftArrow,
        LessLess,
        LessEq,
        LessGreater,
        EqEq,
        FatArrow,
        GreaterLess,
        GreaterEq,
        GreaterGreater,
        CaretCaret,
        BarBar,
        // Keywords, in alphabetical order.
        KwAnd,
        KwBack,
        KwBind,
        KwBitAnd,
        KwBitNot,
        KwBitOr,
        KwBitXor,
        KwBody,
        KwBool,
        KwBuffer,
        KwCard,
        KwCat,
        KwCtrl,
        KwDebug,
        KwDouble,
        KwElse,
        KwFalse,
        KwFilter,
        KwFloat,
        KwFold,
        KwFrom,
        KwFront,
        KwFunc,
        KwHead,
        KwIf,
        KwInt16,
        KwInt32,
        KwInt64,
        KwInt8,
        KwJoint,
        KwMap,
        KwMat4x4,
        KwMat4x4F,
        KwMod,
        KwNode,
        KwNone,
        KwNot,
        KwObject,
        KwOperation,
        KwOr,
        KwPortDrv,
        KwQuat,
        KwQuatF,
        KwSensor,
        KwShl,
        KwShr,
        KwString,
        KwTail,
        KwThis,
        KwTrue,
        KwType,
        KwUInt16,
        KwUInt32,
        KwUInt64,
        KwUInt8,
        KwVar,
        KwVec2,
        KwVec2F,
        KwVec3,
        KwVec3F,
        KwVec4,
        KwVec4F,
        KwWith,
        // Literals, names and the end.
        IntLit,     //!< integer without suffix
        IntLitU,    //!< with "U"
        IntLitL,    //!< with "L"
        IntLitLU,   //!< with "LU" or "UL"
        FloatLit,   //!< with "F"
        DoubleLit,  //!< "1.5", "1e5", "inf"
        Ident,      //!< a letter or "_", then letters, digits and "_"
        QuotedName, //!< a name between back quotes
        CharLit,    //!< between apostrophes
        StringLit,  //!< between double quotes
        NodeRef,    //!< ">>>" name "<<<"
        End,        //!< the end of the text; empty text
        NumKinds
    };

    /// Where the token's first byte stands: its line and column. The model
    /// object, field and file are those of the parser that scanned it, the
    /// same for every token of its text: the parser's srcRefAt and posOf
    /// give the whole reference, so that a token takes no count of them.
    std::uint32_t line;
    std::uint32_t col;
    /// The bytes as written: quotes, prefixes and suffixes included.
    std::string text;
    std::int32_t kind;

    Token(std::uint32_t line, std::uint32_t col, std::int32_t kind, std::string text);
    ~Token() override;

    /// The one written form of a punctuation or keyword kind (0 to 105;
    /// "func" and "var" for the kinds with two); null for the others.
    static const char* getSpelling(std::int32_t kind) noexcept;
};

} // namespace Ko::Tesu::Sim::ActionScript
