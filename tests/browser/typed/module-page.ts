// A page's module using the client through its package, as a web
// application's build would: every use typed, and each misuse marked as an
// expected error, so the compile fails when the types stop catching it.
import IdCardReader from 'idcard-reader-client';

type Card = IdCardReader.Card;

function show(text: string): void {
  document.body.append(text);
}

function fill(card: Card): void {
  switch (card.layout) {
    case 'standard':
      show(`${card.name} ${card.ethnicity_name ?? card.ethnicity} ${card.id_number}`);
      // @ts-expect-error a standard card has no permit number
      show(card.permit_number);
      break;
    case 'J':
      show(`${card.name} ${card.permit_number} ${card.issue_count} ${card.type_mark}`);
      break;
    case 'I':
      show(`${card.english_name} ${card.chinese_name} ${card.nationality_name_en ?? card.nationality}`);
      // @ts-expect-error layout I has no name, only english_name and chinese_name
      show(card.name);
      break;
  }
  if (card.photo === null) {
    const error = card.photo_error;
    if (error) show(`${error.message} ${error.code} ${card.photo_raw?.length ?? 0}`);
  } else {
    const image = document.createElement('img');
    image.src = card.photo;
  }
  const checked: boolean | null = card.checks.id_check_digit;
  show(String(checked));
  // @ts-expect-error sex_name may be null
  show(card.sex_name.length.toString());
}

function explain(error: IdCardReader.ClientError): string {
  switch (error.code) {
    case 'busy':
      return `retry in ${error.retryAfter} s`;
    case 'reader':
      return `${error.step ?? ''} ${error.readerCode ?? ''} ${error.status ?? ''}`;
    case 'origin':
    case 'session':
      return `${error.status}`;
    case 'blocked':
    case 'unreachable':
      // @ts-expect-error only 'busy' carries retryAfter
      return `${error.retryAfter}`;
  }
}

// @ts-expect-error no such error code
const impossible = (error: IdCardReader.ClientError) => error.code === 'timeout';

async function onClick(): Promise<void> {
  IdCardReader.setService('http://127.0.0.1:17890');
  // @ts-expect-error the address is text
  IdCardReader.setService(17890);
  try {
    fill(await IdCardReader.readCard());
  } catch (error) {
    show(explain(error as IdCardReader.ClientError));
  }
  const status = await IdCardReader.status();
  const present: boolean | null = status.card_present;
  show(`${status.version} ${status.port} ${status.baud} ${present} ${status.reader_library.ours}`);
  if (status.error) show(status.error.port_problem?.cause ?? status.error.step);
  const permission: 'granted' | 'prompt' | 'denied' | 'unsupported' = await IdCardReader.permissionState();
  show(permission);

  const stop = await IdCardReader.listen((card) => {
    const event: 'card' = card.event;
    show(event);
    fill(card);
  }, {
    onRemoved: () => show('removed'),
    onError: (error) => show(explain(error)),
    onClose: () => show('closed'),
  });
  stop();
  const stopNow: () => void = IdCardReader.onCard(fill);
  stopNow();
  // @ts-expect-error listen needs a function for the cards
  await IdCardReader.listen();
  show(IdCardReader.service());
}

document.querySelector('button')?.addEventListener('click', () => void onClick());
void impossible;
