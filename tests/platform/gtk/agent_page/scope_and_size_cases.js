// The opener's URL scope judged on the parsed URL, texts that it could not pass on whole, and the bound on an
// image's size: each case is recorded under its own key through the main script's record().
async function pngOf(width, height) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  return Array.from(new Uint8Array(await blob.arrayBuffer()));
}

async function runScopeAndSizeCases(record) {
  await record('opener:open_url capitals', 'opener:open_url', { url: 'HTTPS://Scope.Example/Upper' });
  await record('opener:open_url blanks', 'opener:open_url', { url: ' https://scope.example/blanks ' });
  await record('opener:open_url http alone', 'opener:open_url', { url: 'http://' });
  await record('opener:open_url not a url', 'opener:open_url', { url: 'https://exa mple/' });
  await record('opener:open_url NUL', 'opener:open_url', { url: 'https://scope.example/nul\u0000cut' });
  await record('opener:reveal_item_in_dir NUL', 'opener:reveal_item_in_dir', { path: '/etc\u0000/nowhere' });

  await record('image:new oversized', 'image:new', { rgba: [], width: 4096, height: 4096 });
  await record('image:from_bytes oversized', 'image:from_bytes', { bytes: await pngOf(4096, 4096) });
  const small = await record('image:from_bytes small', 'image:from_bytes', { bytes: await pngOf(3, 2) });
  await record('image:size small', 'image:size', { rid: small.ok });
}
