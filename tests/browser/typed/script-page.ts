// A page's plain script using the global IdCardReader that
// idcard-reader-client.js defines (no import: a script, not a module).
/// <reference types="idcard-reader-client" />

function readOnClick(button: HTMLButtonElement, out: HTMLElement): void {
  button.onclick = () => {
    IdCardReader.readCard().then(
      (card: IdCardReader.Card) => {
        out.textContent = card.layout === 'I' ? card.chinese_name : card.name;
      },
      (error: IdCardReader.ClientError) => {
        out.textContent = error.code === 'busy' ? `${error.message} ${error.retryAfter}` : error.message;
      });
    // @ts-expect-error readCard takes no arguments
    IdCardReader.readCard('COM3');
  };
}

readOnClick(document.createElement('button'), document.body);
