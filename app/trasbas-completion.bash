# Bash completion of trasbas command lines.
#
#   trasbas INPUT OUTPUT CRIA|ANX [INI=mfn] [FIM=mfn] [VER=n] [TAG=...] [CND=...]
#           [--codepage=NAME] [--keep-mfn] [--mfn-map=FILE]
#
#   trasbas --help|--version
#
# Words 1 and 2 are database names: the files whose names end in .mst in any
# case, offered without the extension, and the directories on the way to
# them; a first word that begins with "-" is --help or --version. Word 3 is
# the mode word, later words are options; both are matched in any case, as
# the program reads them. An option already on the line is not offered
# again, and none once four follow the mode word (the program takes no
# fifth). The dash options may stand anywhere and are not counted among the
# words: a word that begins with "-" is offered those not yet given (and
# --help and --version as the first word), the value of --codepage= the
# common code pages and the value of --mfn-map= the files and directories.

# The dash options, those that take a value with their "=".
_trasbas_dash_options="--codepage= --keep-mfn --mfn-map="
# What --codepage= offers; the program takes any name that iconv knows.
_trasbas_code_pages="CP850 CP437 ISO-8859-1 CP1252 UTF-8"

# The databases and directories whose path begins with $1.
_trasbas_databases()
{
    local entry name
    local -a entries
    local -A seen=()
    mapfile -t entries < <(compgen -f -- "$1")
    for entry in "${entries[@]}"; do
        name=${entry##*/}
        if [[ -d $entry ]]; then
            seen[$entry]=1
        elif [[ ${name,,} == ?*.mst ]]; then
            seen[${entry%.*}]=1
        fi
    done
    COMPREPLY=("${!seen[@]}")
}

# The words of the line $1 as the shell will read them, into _trasbas_words:
# split at blanks outside quotes, with the quotes and the backslashes that
# escape removed. The last word is the one being typed, empty after a blank.
_trasbas_split()
{
    local line=$1 char next quote= word= started= i
    _trasbas_words=()
    for ((i = 0; i < ${#line}; i++)); do
        char=${line:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $char == "'" ]]; then quote=; else word+=$char; fi
        elif [[ $char == '\' ]]; then
            next=${line:i+1:1}
            # Within double quotes a backslash escapes only $ ` " and itself.
            if [[ $quote == '"' && $next != [\$\`\"\\] ]]; then
                word+=$char
            else
                word+=$next
                ((i++))
            fi
        elif [[ $quote == '"' ]]; then
            if [[ $char == '"' ]]; then quote=; else word+=$char; fi
        elif [[ $char == [\'\"] ]]; then
            quote=$char
            started=1
        elif [[ $char == [[:blank:]] ]]; then
            [[ -n $word || -n $started ]] && _trasbas_words+=("$word")
            word=
            started=
        else
            word+=$char
        fi
    done
    _trasbas_words+=("$word")
}

_trasbas()
{
    # The words as typed up to the cursor, split at blanks only: bash's own
    # COMP_WORDS are also broken at "=" and ":", which would count a path
    # such as c:OLD as two words.
    local -a _trasbas_words
    _trasbas_split "${COMP_LINE:0:COMP_POINT}"
    local word=${_trasbas_words[-1]} given dash value offered=
    COMPREPLY=()
    # After --help or --version the call is complete.
    ((${#_trasbas_words[@]} > 2)) && [[ " --help --version -h -V " == *" ${_trasbas_words[1]} "* ]] &&
        return 0
    # The dash options on the line are left out of the counted words.
    local -a dashes=() counted=("${_trasbas_words[0]}")
    for given in "${_trasbas_words[@]:1:${#_trasbas_words[@]}-2}"; do
        if [[ $given == --* ]]; then dashes+=("${given%%=*}"); else counted+=("$given"); fi
    done
    _trasbas_words=("${counted[@]}" "$word")
    local index=$((${#_trasbas_words[@]} - 1))
    if [[ $word == --*=* ]]; then
        # The value of a dash option.
        if [[ ${word%%=*} == --codepage ]]; then
            for value in $_trasbas_code_pages; do offered+=" --codepage=$value"; done
            mapfile -t COMPREPLY < <(compgen -W "$offered" -- "$word")
        elif [[ ${word%%=*} == --mfn-map ]]; then
            mapfile -t COMPREPLY < <(compgen -f -- "${word#*=}")
            COMPREPLY=("${COMPREPLY[@]/#/--mfn-map=}")
        fi
    elif [[ $word == -* ]]; then
        for dash in $_trasbas_dash_options; do
            [[ " ${dashes[*]} " == *" ${dash%=} "* ]] || offered+=" $dash"
        done
        # --help and --version stand alone.
        ((index == 1 && ${#dashes[@]} == 0)) && offered+=" --help --version"
        compopt -o nospace 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -W "$offered" -- "$word")
        # A whole word (--help) is ended by a blank as usual.
        [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} != *= ]] && compopt +o nospace 2>/dev/null
    else
        _trasbas_complete_word
    fi
    # What bash replaces is the part of the word after its last "=" or ":".
    if [[ $word == *[=:]* ]]; then
        local typed=${word%"${word##*[=:]}"}
        COMPREPLY=("${COMPREPLY[@]#"$typed"}")
    fi
    return 0
}

# The completions of a word that does not begin with "-", at its place
# $index among the counted words $_trasbas_words.
_trasbas_complete_word()
{
    case $index in
        1)
            compopt -o filenames 2>/dev/null
            _trasbas_databases "$word"
            ;;
        2)
            compopt -o filenames 2>/dev/null
            _trasbas_databases "$word"
            ;;
        3)
            mapfile -t COMPREPLY < <(compgen -W "CRIA ANX" -- "${word^^}")
            ;;
        *)
            # An option whose value is being typed has nothing to offer.
            [[ $word == *=* ]] && return 0
            # Four options already follow the mode word.
            ((index > 7)) && return 0
            local option given offered=
            for option in INI= FIM= VER= TAG= CND=; do
                # The program reads the keyword from the first three bytes.
                for given in "${_trasbas_words[@]:4:index-4}"; do
                    given=${given^^}
                    [[ ${given:0:3} == "${option:0:3}" ]] && continue 2
                done
                offered+=" $option"
            done
            compopt -o nospace 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -W "$offered" -- "${word^^}")
            ;;
    esac
}

complete -F _trasbas trasbas
