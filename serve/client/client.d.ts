// Types of the card reader service's client (idcard-reader-client.js and
// its ES module idcard-reader-client.mjs). The plain script defines the
// global `IdCardReader`; the module's default export is the same object:
//   import IdCardReader from 'idcard-reader-client';
// The card object is the one docs/reference/card.schema.json describes.

export = IdCardReader;
export as namespace IdCardReader;

declare namespace IdCardReader {
    /** The checks of a card's numbers and dates: null when one does not apply. */
    interface CardChecks {
        id_check_digit: boolean | null;
        id_birth_date: boolean | null;
        id_sex: boolean | null;
        issue_date: boolean | null;
        expiry_date: boolean | null;
        dates_in_order: boolean | null;
    }

    /** A failed read step; `message` is what the window shows for it. */
    interface StepFailure {
        step: ReadStep;
        /** The reader library's (or photo decoder's) result. */
        code: number;
        message: string;
        /** For result 1, why the port cannot be used, when the library can tell. */
        port_problem?: PortProblem;
    }

    type ReadStep =
        | 'get_baud'
        | 'set_baud'
        | 'sam_id'
        | 'find_card'
        | 'select_card'
        | 'read_card'
        | 'decode_photo';

    interface PortProblem {
        cause: PortCause;
        system_error: number;
        text: string;
    }

    type PortCause =
        | 'opens'
        | 'not_a_port'
        | 'no_device'
        | 'bad_setting'
        | 'absent'
        | 'in_use'
        | 'access_denied'
        | 'not_serial_line'
        | 'line_failed'
        | 'internal_error'
        | 'no_usb_support'
        | 'no_usb_reader'
        | 'held_by_driver'
        | 'not_a_reader'
        | 'unknown';

    /** The service's error object: a failed step, or a step of its own. */
    type ServiceError =
        | StepFailure
        | { step: 'load_library' | 'internal'; message: string }
        | { message: string; reason?: string };

    /** What every card object carries, whatever its layout. */
    interface CardCommon {
        checks: CardChecks;
        /**
         * The photo as a BMP data URL ("data:image/bmp;base64,..."), or null
         * when the decoder could not decode it (then photo_error and
         * photo_raw say why and hold the record).
         */
        photo: string | null;
        photo_error?: StepFailure & { step: 'decode_photo' };
        /** The photo record as the reader gave it, in base64. */
        photo_raw?: string;
    }

    /**
     * The fields the resident identity card and layout J share. Values are
     * exactly as the card stores them.
     */
    interface ResidentFields {
        name: string;
        sex: string;
        birth_date: string;
        address: string;
        id_number: string;
        issuing_authority: string;
        valid_from: string;
        valid_until: string;
        sex_name: string | null;
    }

    /** The resident identity card. */
    interface StandardCard extends CardCommon, ResidentFields {
        layout: 'standard';
        ethnicity: string;
        ethnicity_name: string | null;
    }

    /** The card that carries a travel-permit number. */
    interface LayoutJCard extends CardCommon, ResidentFields {
        layout: 'J';
        permit_number: string;
        issue_count: string;
        type_mark: 'J';
    }

    /** The permanent residence card. Values are exactly as the card stores them. */
    interface LayoutICard extends CardCommon {
        layout: 'I';
        english_name: string;
        sex: string;
        card_number: string;
        nationality: string;
        chinese_name: string;
        issue_date: string;
        expiry_date: string;
        birth_date: string;
        card_version: string;
        authority_code: string;
        type_mark: 'I';
        sex_name: string | null;
        nationality_name_zh: string | null;
        nationality_name_en: string | null;
    }

    /** A card, told apart by `layout`. */
    type Card = StandardCard | LayoutJCard | LayoutICard;

    /** The card event as listen() and onCard() hand it over. */
    type CardEvent = Card & { event: 'card' };

    interface LibraryFile {
        /** The file in use, or null when none was found. */
        file: string | null;
        ours: boolean;
        /** A maker's file someone else could have put there: why it is not used. */
        refused?: string;
    }

    /** GET /v1/status. */
    interface Status {
        version: string;
        port: string;
        baud: number;
        reader_library: LibraryFile;
        photo_decoder: LibraryFile;
        /** Whether a card is on the reader; null when the reader could not tell. */
        card_present: boolean | null;
        library_problem?: string;
        error?: StepFailure;
    }

    /** Every failure of the client is an Error with one of these codes. */
    type ErrorCode = 'blocked' | 'unreachable' | 'origin' | 'session' | 'busy' | 'reader';

    interface BlockedError extends Error {
        code: 'blocked' | 'unreachable';
    }
    interface RefusedError extends Error {
        code: 'origin' | 'session';
        status: 403;
    }
    interface BusyError extends Error {
        code: 'busy';
        status: 503;
        /** Seconds to wait before trying again. */
        retryAfter: number;
    }
    interface ReaderError extends Error {
        code: 'reader';
        /** The HTTP status of a request's answer; undefined for an event. */
        status: number | undefined;
        error: ServiceError | null;
        step: ReadStep | 'load_library' | 'internal' | undefined;
        readerCode: number | undefined;
    }
    /** What a rejected promise, or onError, carries; tell them apart by `code`. */
    type ClientError = BlockedError | RefusedError | BusyError | ReaderError;

    interface ListenOptions {
        onRemoved?: () => void;
        onError?: (error: ClientError) => void;
        onClose?: () => void;
    }

    type PermissionState = 'granted' | 'prompt' | 'denied' | 'unsupported';

    /** Reads the card on the reader. Call it from a user's click. */
    function readCard(): Promise<Card>;
    /**
     * Listens for cards placed on the reader; the promise gives the function
     * that stops listening, once the event stream is open.
     */
    function listen(onCard: (card: CardEvent) => void, options?: ListenOptions): Promise<() => void>;
    /** listen(), returning the stop function at once; failures go to options.onError. */
    function onCard(onCard: (card: CardEvent) => void, options?: ListenOptions): () => void;
    /** The reader's state. */
    function status(): Promise<Status>;
    /** The browser's permission for this page to reach this computer. */
    function permissionState(): Promise<PermissionState>;
    /** The service's address as http://HOST:PORT, when it is not http://127.0.0.1:17890. */
    function setService(address: string): void;
    /** The service's address in use. */
    function service(): string;
}
