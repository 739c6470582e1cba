# bash completion for zeitfalke-cli

_zeitfalke_cli() {
    local cur prev words cword
    _init_completion || return

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W 'neu export import feiertage tag suchen ausgabe eintrag
            sicherungen sichern wiederherstellen zusammenfuehren verschluesseln entschluesseln
            passwort --passwort-datei --schluessel-datei --help -h' -- "$cur"))
        return
    fi

    local befehl=${words[1]} kategorien
    kategorien=$(printf '%s ' {1..22})
    case $prev in
        --private)
            _filedir db
            return
            ;;
        --passwort-datei | --schluessel-datei | --neues-passwort-datei)
            _filedir
            return
            ;;
        --datum)
            COMPREPLY=($(compgen -W 'kleiner gleich groesser' -- "$cur"))
            return
            ;;
        --kategorie)
            COMPREPLY=($(compgen -W "$kategorien" -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'markdown text html json csv' -- "$cur"))
            return
            ;;
        --von | --bis | --text)
            return
            ;;
    esac

    # Which argument is being typed: options and their values do not count; "--" ends the
    # options.
    local i n=0 nurArgumente=
    for ((i = 2; i < cword; i++)); do
        if [[ -n $nurArgumente ]]; then
            ((n++))
            continue
        fi
        case ${words[i]} in
            --) nurArgumente=1 ;;
            --private | --kategorie | --von | --bis | --text | --format | --passwort-datei | \
                --schluessel-datei | --neues-passwort-datei) ((i++)) ;;
            --datum) ((i += 2)) ;;
            -*) ;;
            *) ((n++)) ;;
        esac
    done
    # The date after "--datum kleiner|gleich|groesser".
    ((i > cword)) && return

    if [[ -z $nurArgumente && $cur == -* ]]; then
        local optionen='--help --passwort-datei --schluessel-datei'
        case $befehl in
            export) optionen+=' --kontakte-feiertage' ;;
            import) optionen+=' --ersetzen --trotzdem' ;;
            eintrag | wiederherstellen | zusammenfuehren | entschluesseln) optionen+=' --trotzdem' ;;
            verschluesseln) optionen+=' --version3 --sicherungen-loeschen --trotzdem' ;;
            passwort) optionen+=' --neues-passwort-datei --trotzdem' ;;
            feiertage) optionen+=' --feste --bewegliche --private' ;;
            suchen) optionen+=' --datum --von --bis --kategorie --text' ;;
            ausgabe) optionen+=' --format --einzeln --ueberschreiben --datum --von --bis --kategorie --text' ;;
        esac
        COMPREPLY=($(compgen -W "$optionen" -- "$cur"))
        return
    fi

    case $befehl:$n in
        neu:0 | export:0 | import:0 | tag:0 | suchen:0 | ausgabe:0 | eintrag:0 | sicherungen:0 | \
            sichern:0 | wiederherstellen:0 | wiederherstellen:1 | zusammenfuehren:0 | \
            zusammenfuehren:1 | verschluesseln:0 | entschluesseln:0 | passwort:0)
            _filedir db
            ;;
        export:1 | import:1)
            _filedir sql
            ;;
        ausgabe:1)
            _filedir
            ;;
        eintrag:2)
            COMPREPLY=($(compgen -W "$kategorien" -- "$cur"))
            ;;
    esac
} &&
    complete -F _zeitfalke_cli zeitfalke-cli

# ex: filetype=sh
