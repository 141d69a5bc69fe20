// The listing as the run's worker hands it to the page: the figures' texts joined in one string,
// their props' in another, and their numbers in typed arrays. Thousands of figures handed over as
// objects held the page's thread for tens of milliseconds; packed, they cost it a few copies, and
// a figure's entry is made only when something asks for it.

// A figure's numbers in packed.numbers, kFields to a figure: where its text ends in packed.texts,
// its groups, its human parts, where its props end in packed.propEnds, its props not listed.
const kFields = 5;
const [kTextEnd, kGroups, kHuman, kPropsEnd, kUnlistedProps] = [0, 1, 2, 3, 4];

// The core's listing ({ groups, unlistedGroups, figures: [{ text, groups, human, props,
// unlistedProps }] }) packed: { groups, unlistedGroups, texts, props, numbers, propEnds }, whose
// numbers' and propEnds' buffers may be transferred.
export function packListing({ groups, unlistedGroups, figures }) {
  const numbers = new Float64Array(figures.length * kFields);
  const propEnds = [];
  let texts = '';
  let props = '';
  figures.forEach((f, i) => {
    texts += f.text;
    for (const prop of f.props) {
      props += prop;
      propEnds.push(props.length);
    }
    const at = i * kFields;
    numbers[at + kTextEnd] = texts.length;
    numbers[at + kGroups] = f.groups;
    numbers[at + kHuman] = f.human;
    numbers[at + kPropsEnd] = propEnds.length;
    numbers[at + kUnlistedProps] = f.unlistedProps;
  });
  return { groups, unlistedGroups, texts, props, numbers, propEnds: Uint32Array.from(propEnds) };
}

// The packed listing's reader: { groups, unlistedGroups, count, human(i), figure(i) }, figure(i)
// being the i-th figure as the core lists it.
export function unpackListing(packed) {
  const { groups, unlistedGroups, texts, props, numbers, propEnds } = packed;
  const at = (i, field) => numbers[i * kFields + field];
  const propsOf = (i) => {
    const names = [];
    for (let p = i === 0 ? 0 : at(i - 1, kPropsEnd); p < at(i, kPropsEnd); ++p) {
      names.push(props.slice(p === 0 ? 0 : propEnds[p - 1], propEnds[p]));
    }
    return names;
  };
  return {
    groups,
    unlistedGroups,
    count: numbers.length / kFields,
    human: (i) => at(i, kHuman),
    figure: (i) => ({
      text: texts.slice(i === 0 ? 0 : at(i - 1, kTextEnd), at(i, kTextEnd)),
      groups: at(i, kGroups),
      human: at(i, kHuman),
      props: propsOf(i),
      unlistedProps: at(i, kUnlistedProps),
    }),
  };
}
